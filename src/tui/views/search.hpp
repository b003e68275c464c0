// The search view, drawn from a read-only App over the whole frame.
#pragma once

#include "tui/app.hpp"
#include "tui/term/terminal.hpp"

namespace tarrydex::tui::search {

void render(term::Frame& frame, const App& app);

}  // namespace tarrydex::tui::search
