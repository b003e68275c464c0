#include "dispatch.hpp"

#include <cstdlib>
#include <type_traits>
#include <variant>

#include "cli/commands.hpp"
#include "cli/complete_ids.hpp"
#include "core/output.hpp"
#include "tui/app.hpp"

namespace tarrydex {

Status run_application(Context& ctx, const TerminalOpener& open_terminal) {
  auto stored = ctx.tokens.get();
  if (!stored) return std::move(stored).error();
  std::string token;
  if (*stored) {
    token = std::move(**stored);
  } else {
    ctx.out.out("Not logged in. Please log in first.\n\n");
    auto fresh = cli::auth::login(ctx);
    if (!fresh) return std::move(fresh).error();
    token = std::move(fresh).value();
  }

  // A token that cannot be sent ends the start-up before the terminal is
  // taken over, so the error is read on a plain screen.
  auto client = ApiClient::create(ctx.base_url, std::move(token), ctx.transport);
  if (!client) return std::move(client).error();
  tui::App app = tui::App::create(ctx, std::move(client).value());
  term::Terminal terminal = open_terminal();
  // NO_COLOR holds for the application too, unless CLICOLOR_FORCE forces
  // colour (the command line's precedence); decided once, for every frame.
  terminal.set_monochrome(
      !colors_enabled(true, std::getenv("NO_COLOR"), nullptr, std::getenv("CLICOLOR_FORCE")));
  auto ended = tui::App::run(std::move(app), std::move(terminal));
  if (!ended) return std::move(ended).error();
  if (*ended) {
    ctx.out.out("Session expired. Logging in again...\n\n");
    auto fresh = cli::auth::login(ctx);
    if (!fresh) return std::move(fresh).error();
    ctx.out.out("\nLogin successful! Run `tarrydex` to launch the TUI.\n");
  }
  return {};
}

Status dispatch(const std::optional<Commands>& command, Context& ctx, const TerminalOpener& open_terminal) {
  if (!command) return run_application(ctx, open_terminal);
  return std::visit(
      [&](const auto& c) -> Status {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, cmd::Tui>) {
          return run_application(ctx, open_terminal);
        } else if constexpr (std::is_same_v<T, cmd::Login>) {
          return cli::run_login(c, ctx);
        } else if constexpr (std::is_same_v<T, cmd::Logout>) {
          return cli::run_logout(c, ctx);
        } else if constexpr (std::is_same_v<T, cmd::List>) {
          return cli::run_list(c, ctx);
        } else if constexpr (std::is_same_v<T, cmd::Search>) {
          return cli::run_search(c, ctx);
        } else if constexpr (std::is_same_v<T, cmd::Show>) {
          return cli::run_show(c, ctx);
        } else if constexpr (std::is_same_v<T, cmd::Done>) {
          return cli::run_done(c, ctx);
        } else if constexpr (std::is_same_v<T, cmd::Export>) {
          return cli::run_export(c, ctx);
        } else if constexpr (std::is_same_v<T, cmd::CompleteIds>) {
          cli::print_completion_ids(ctx.dirs, ctx.out.out_stream());
          return {};
        } else {
          static_assert(std::is_same_v<T, cmd::Update>);
          return cli::run_update(c, ctx);
        }
      },
      *command);
}

}  // namespace tarrydex
