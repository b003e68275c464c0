// The draw step: the view on screen picks its renderer; the loading screen
// stands in for the list until the first fetch is done, and the key help
// is drawn over the view while it is open.
#pragma once

#include "tui/app.hpp"
#include "tui/term/terminal.hpp"

namespace tarrydex::tui {

void draw(term::Frame& frame, const App& app);

}  // namespace tarrydex::tui
