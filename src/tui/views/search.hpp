// The search view, drawn from the read-only state over the whole frame.
#pragma once

#include <cstddef>

#include "term/terminal.hpp"
#include "tui/state.hpp"

namespace tarrydex::tui::views {

// Returns how many results the table has room for (Page Up and Page Down
// move by it).
Shown render_search(term::Frame& frame, const State& state);

}  // namespace tarrydex::tui::views
