// Runs the one command of a run in its context, or the full-screen
// application when no command (or `tui`) was named. Nothing here prints an
// error; the caller reports what comes back.
#pragma once

#include <functional>
#include <optional>

#include "cli_args.hpp"
#include "context/context.hpp"
#include "core/result.hpp"
#include "tui/term/terminal.hpp"

namespace tarrydex {

// Opens the terminal the application draws on (the real one: /dev/tty).
using TerminalOpener = std::function<term::Terminal()>;

Status dispatch(const std::optional<Commands>& command, Context& ctx,
                const TerminalOpener& open_terminal = term::Terminal::init);

// The application's start-up: the stored token (a login first when there is
// none), the app over the cache, the terminal, the loop, and after it the
// login the user asked for with `l`, in the plain terminal.
Status run_application(Context& ctx, const TerminalOpener& open_terminal = term::Terminal::init);

}  // namespace tarrydex
