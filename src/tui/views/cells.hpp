// Texts of an idea as the views show them: service text made harmless for
// the screen, titles cut to 50 bytes, and character prefixes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "api/models.hpp"
#include "tui/term/style.hpp"

namespace tarrydex::tui::views {

// Control characters shown as visible text, never sent to the terminal.
std::string safe(std::string_view s);
// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view cut_bytes(std::string_view s, std::size_t max_bytes);
// The first `n` characters (code points).
std::string_view first_chars(std::string_view s, std::size_t n);
// summaryTitle, or the start of content (at most 50 bytes).
std::string row_title(const Idea& idea);

inline constexpr term::Color kAccentOrange = term::Color::rgb(231, 144, 65);
inline constexpr term::Color kBannerBrown = term::Color::rgb(139, 94, 60);
// Frames, hints and other secondary text.
inline constexpr term::Style kDim = term::fg(term::colors::DarkGray);
inline constexpr term::Style kSelectedRow = term::Style{}.bg_color(term::colors::DarkGray).bold();

}  // namespace tarrydex::tui::views
