// The event loop of the application, over a terminal of any back end, so
// that a test can run it in-process on a terminal in memory with scripted
// keys and read back every frame.
#pragma once

#include "core/result.hpp"
#include "tui/app.hpp"
#include "tui/term/terminal.hpp"

namespace tarrydex::tui {

// Runs turns (draw, queued work, wait for one event) until the user leaves;
// returns whether a login was asked for, or the error that ended it.
Result<bool> run_loop(App& app, term::Terminal& terminal);

}  // namespace tarrydex::tui
