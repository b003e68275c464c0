// The list view, drawn from the read-only state over the whole frame.
#pragma once

#include <cstddef>

#include "term/terminal.hpp"
#include "tui/state.hpp"

namespace tarrydex::tui::views {

// Returns how many ideas the table showed at once (Page Up and Page Down
// move by it), from which row, and where.
Shown render_list(term::Frame& frame, const State& state);

}  // namespace tarrydex::tui::views
