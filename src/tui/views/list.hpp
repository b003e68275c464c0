// The list view, drawn from a read-only App over the whole frame.
#pragma once

#include "tui/app.hpp"
#include "tui/term/terminal.hpp"

namespace tarrydex::tui::list {

void render(term::Frame& frame, const App& app);

}  // namespace tarrydex::tui::list
