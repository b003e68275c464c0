// `tarrydex` and `tarrydex tui`: the token (or a login first), the client,
// the app, the terminal, the loop; after the loop, the login the user asked
// for with `l`, in the plain terminal.
#include "auth/token_store.hpp"
#include "cli/commands.hpp"
#include "core/output.hpp"
#include "tui/app.hpp"
#include "tui/term/terminal.hpp"

namespace tarrydex::tui {

Status run(const std::string& base_url) {
  const Output out = Output::standard();
  auto stored = auth::get_token();
  if (!stored) return std::move(stored).error();
  std::string token;
  if (*stored) {
    token = std::move(**stored);
  } else {
    out.out("Not logged in. Please log in first.\n\n");
    std::fflush(out.out_stream());
    auto fresh = cli::auth::login(base_url);
    if (!fresh) return std::move(fresh).error();
    token = std::move(fresh).value();
  }

  // A token that cannot be sent ends the start-up before the terminal is
  // taken over, so the error is read on a plain screen.
  auto client = ApiClient::create(base_url, std::move(token));
  if (!client) return std::move(client).error();
  App app = App::create(std::move(client).value());
  term::Terminal terminal = term::Terminal::init();
  auto ended = App::run(std::move(app), std::move(terminal));
  if (!ended) return std::move(ended).error();
  if (*ended) {
    out.out("Session expired. Logging in again...\n\n");
    std::fflush(out.out_stream());
    auto fresh = cli::auth::login(base_url);
    if (!fresh) return std::move(fresh).error();
    out.out("\nLogin successful! Run `tarrydex` to launch the TUI.\n");
  }
  return {};
}

}  // namespace tarrydex::tui
