// The detail view, drawn from the read-only state over the whole frame.
#pragma once

#include <cstddef>

#include "term/terminal.hpp"
#include "tui/state.hpp"

namespace tarrydex::tui::views {

// Returns the height of the body in lines (Page Up and Page Down scroll by it).
Shown render_detail(term::Frame& frame, const State& state);

}  // namespace tarrydex::tui::views
