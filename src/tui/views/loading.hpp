// What is on screen while the first fetch runs: the banner and a line that
// says the ideas are on their way, with the keys that stop the wait.
#pragma once

#include "term/terminal.hpp"

namespace tarrydex::tui::views {

void render_loading(term::Frame& frame);

}  // namespace tarrydex::tui::views
