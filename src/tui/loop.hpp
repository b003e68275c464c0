// The event loop of the application, over a terminal of any back end, so
// that a test can run it in-process on a terminal in memory with scripted
// keys and read back every frame.
#pragma once

#include "core/result.hpp"
#include "term/terminal.hpp"
#include "tui/app.hpp"

namespace tarrydex::tui {

// Runs turns (draw, queued work, one key) until the user leaves; returns
// whether a login was asked for, or the error that ended it. Work already
// pending runs first (after App::start_loading, the first fetch under the
// loading screen). While the app's calls wait for the service, the
// terminal is read for the keys that abandon them (see loop.cpp).
Result<bool> run_loop(App& app, term::Terminal& terminal);

}  // namespace tarrydex::tui
