/*
 * Appends the banner rows to a text, holding the last one back from the loop because the sparkle
 * shares its line, two spaces after the art, in its own style.
 */
#include "tui/views/banner.hpp"

#include <string>
#include <vector>

#include "tui/views/cells.hpp"

namespace tarrydex::tui::views {

void add_banner(term::Text& lines) {
  const term::Style art = term::fg(kAccentOrange).bold();
  for (std::size_t i = 0; i + 1 < kBanner.size(); ++i) lines.emplace_back(std::string(kBanner[i]), art);
  lines.push_back(
      term::Line(std::vector<term::Span>{term::Span(std::string(kBanner.back()) + "  ", art),
                                         term::Span(std::string(kSparkle), term::fg(kBannerBrown).bold())}));
}

}  // namespace tarrydex::tui::views
