// The draw step: the view on screen picks its renderer.
#pragma once

#include "tui/app.hpp"
#include "tui/term/terminal.hpp"

namespace tarrydex::tui {

void draw(term::Frame& frame, const App& app);

}  // namespace tarrydex::tui
