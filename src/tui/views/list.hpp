// The list view, drawn from a read-only App over the whole frame.
#pragma once

#include <cstddef>

#include "tui/app.hpp"
#include "tui/term/terminal.hpp"

namespace tarrydex::tui::list {

void render(term::Frame& frame, const App& app);
// How many ideas the table shows at once on a screen of `area`, by the
// layout render() draws with (Page Up and Page Down move by it).
std::size_t table_rows(term::Rect area, const App& app);

}  // namespace tarrydex::tui::list
