// Texts of an idea as the views show them: service text made harmless for
// the screen, titles cut to 50 bytes, and character prefixes.
//
// A service text may be a million characters long, and the screen is
// redrawn after every key: a view never makes a whole text harmless, it
// hands the widgets the part that can show (`fit`) or lets them read the
// text through `safe` as far as they draw (`safe_source`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/models.hpp"
#include "core/text.hpp"
#include "term/buffer.hpp"
#include "term/grapheme_reader.hpp"
#include "term/style.hpp"
#include "term/table.hpp"

namespace tarrydex::tui::views {

// Control characters shown as visible text, never sent to the terminal.
std::string safe(std::string_view s);
// `safe(s)` as far as a row of `columns` columns shows it (see term::fit).
std::string fit(std::string_view s, std::size_t columns);
// `s` to be read through `safe`, piece by piece.
term::TextSource safe_source(std::string_view s);
using text::first_bytes;
using text::first_chars;
// summaryTitle, or the start of content (at most 50 bytes), as far as
// `columns` columns show it.
std::string row_title(const Idea& idea, std::size_t columns);
// The cells both idea tables start with: UUID (8 characters), Title and
// Priority ("-" without one), for columns of `widths`.
void add_idea_cells(term::Row& row, const Idea& idea, const std::vector<std::uint16_t>& widths);

inline constexpr term::Color kAccentOrange = term::Color::rgb(231, 144, 65);
inline constexpr term::Color kBannerBrown = term::Color::rgb(139, 94, 60);
// Frames, hints and other secondary text.
inline constexpr term::Style kDim = term::fg(term::colors::DarkGray);
inline constexpr term::Style kSelectedRow = term::Style{}.bg_color(term::colors::DarkGray).bold();

}  // namespace tarrydex::tui::views
