#include "app/application.hpp"

#include <cstdlib>

#include "api/client.hpp"
#include "cli/login.hpp"
#include "core/output.hpp"
#include "tui/session.hpp"

namespace tarrydex::app {

Status run_application(Context& ctx, const TerminalOpener& open_terminal) {
  auto stored = ctx.tokens.get();
  if (!stored) return std::move(stored).error();
  std::string token;
  if (*stored) {
    token = std::move(**stored);
  } else {
    ctx.out.print("Not logged in. Please log in first.\n\n");
    auto fresh = cli::auth::login(ctx);
    if (!fresh) return std::move(fresh).error();
    token = std::move(fresh).value();
  }

  // A token that cannot be sent ends the start-up before the terminal is
  // taken over, so the error is read on a plain screen.
  auto client = api::ApiClient::create(ctx.base_url, std::move(token), ctx.transport);
  if (!client) return std::move(client).error();
  tui::Session session = tui::Session::create(ctx, std::move(client).value());
  term::Terminal terminal = open_terminal(ctx.mouse);
  // NO_COLOR holds for the application too, unless CLICOLOR_FORCE forces
  // colour (the command line's precedence); decided once, for every frame.
  terminal.set_monochrome(
      !colors_enabled(true, std::getenv("NO_COLOR"), nullptr, std::getenv("CLICOLOR_FORCE")));
  auto ended = tui::Session::run(std::move(session), std::move(terminal));
  if (!ended) return std::move(ended).error();
  if (*ended) {
    ctx.out.print("Session expired. Logging in again...\n\n");
    auto fresh = cli::auth::login(ctx);
    if (!fresh) return std::move(fresh).error();
    ctx.out.print("\nLogin successful! Run `tarrydex` to launch the TUI.\n");
  }
  return {};
}

Status run_tui(const TuiOptions&, Context& ctx) { return run_application(ctx); }

}  // namespace tarrydex::app
