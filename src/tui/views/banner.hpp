// The product name as five lines of letter art: 36 columns on the first
// line, 34 on the next three, and 3 on the last, where the sparkle follows.
#pragma once

#include <array>
#include <string_view>

#include "term/text.hpp"

namespace tarrydex::tui::views {

inline constexpr std::array<std::string_view, 5> kBanner = {
    R"( |                      |           )",
    R"(-+-  __   __  __ \ /  __|  __  \ /)",
    R"( |  /  | |   |    V  /  | /__)  X )",
    R"( |  \__| |   |   /   \__| \__  / \)",
    R"( \_)",
};
inline constexpr std::string_view kSparkle = "✦";

// Appends the five banner lines, bold in the accent orange, the sparkle in brown.
void add_banner(term::Text& lines);

}  // namespace tarrydex::tui::views
