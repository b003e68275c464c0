// The search view, drawn from a read-only App over the whole frame.
#pragma once

#include <cstddef>

#include "tui/app.hpp"
#include "tui/term/terminal.hpp"

namespace tarrydex::tui::search {

void render(term::Frame& frame, const App& app);
// How many results the table shows on a screen of `area`, by the layout
// render() draws with (Page Up and Page Down move by it).
std::size_t result_rows(term::Rect area);

}  // namespace tarrydex::tui::search
