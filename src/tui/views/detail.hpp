// The detail view, drawn from a read-only App over the whole frame.
#pragma once

#include <cstdint>

#include "tui/app.hpp"
#include "tui/term/terminal.hpp"

namespace tarrydex::tui::detail {

void render(term::Frame& frame, const App& app);
// The height of the body on a screen of `area`, by the layout render()
// draws with (Page Up and Page Down scroll by it).
std::uint16_t body_height(term::Rect area);

}  // namespace tarrydex::tui::detail
