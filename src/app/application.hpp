// `tui`, and the program without a command: the full-screen application's
// start-up (the stored token, a login first when there is none), the app
// over the cache, the terminal, the loop, and after it the login the user
// asked for with `l`, in the plain terminal.
#pragma once

#include <functional>

#include "cli/command.hpp"
#include "term/terminal.hpp"

namespace tarrydex::app {

// Opens the terminal the application draws on (the real one: /dev/tty).
// Opens the terminal, reporting the mouse when told.
using TerminalOpener = std::function<term::Terminal(bool mouse)>;

Status run_application(Context& ctx, const TerminalOpener& open_terminal = term::Terminal::init);

struct TuiOptions {};

Status run_tui(const TuiOptions& options, Context& ctx);

inline const cli::Command<TuiOptions> kTuiCommand{
    {.name = "tui",
     .about = "Launch the TUI",
     .after_help = "In the application, ? shows the keys of the list and of the detail view.\n"
                   "With NO_COLOR set (and CLICOLOR_FORCE unset) it draws no colours."},
    {},
    run_tui};

}  // namespace tarrydex::app
