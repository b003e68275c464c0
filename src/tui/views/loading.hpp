// What is on screen while the first fetch runs: the banner and a line that
// says the ideas are on their way, with the keys that stop the wait.
#pragma once

#include "term/terminal.hpp"

namespace tarrydex::tui::loading {

void render(term::Frame& frame);

}  // namespace tarrydex::tui::loading
