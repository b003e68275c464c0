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

  App app = App::create(ApiClient::create(base_url, std::move(token)));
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
