// The draw step: the view on screen picks its renderer; the loading screen
// stands in for the list until the first fetch is done, and the key help
// is drawn over the view while it is open.
#pragma once

#include <cstddef>

#include "term/terminal.hpp"
#include "tui/state.hpp"

namespace tarrydex::tui {

// Returns what the view drew: how many of its rows (or lines) its movement
// keys move through showed on the screen (0 for none), and where.
Shown draw(term::Frame& frame, const State& state);

}  // namespace tarrydex::tui
