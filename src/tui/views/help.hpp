// The help overlay (`?` in the list and the detail view): a framed box
// centred over the view, listing that view's keys and those that work while
// the service is awaited. Drawn over whatever the view drew.
#pragma once

#include "term/terminal.hpp"
#include "tui/state.hpp"

namespace tarrydex::tui::views {

void render_help(term::Frame& frame, const State& state);

}  // namespace tarrydex::tui::views
