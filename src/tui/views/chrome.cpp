#include "tui/views/chrome.hpp"

#include <utility>
#include <vector>

#include "core/text_width.hpp"
#include "term/layout.hpp"
#include "tui/views/cells.hpp"

namespace tarrydex::tui::views {

Regions regions(term::Rect area, std::uint16_t top_lines) {
  using term::Constraint;
  const auto split =
      term::Layout::vertical({Constraint::length(top_lines), Constraint::min(5), Constraint::length(1)})
          .split(area);
  return {split[0], split[1], split[2]};
}

term::Paragraph footer(std::string keys, std::string_view extra, std::optional<std::string> status,
                       std::size_t width) {
  const std::size_t status_width = status ? text::display_width(*status) : 0;
  std::string extra_text = extra.empty() ? std::string() : " " + std::string(extra) + " ";
  if (text::display_width(keys) + text::display_width(extra_text) + status_width > width) extra_text.clear();
  // Entries are two blanks apart; the last ones go until the status fits.
  // One that does not fit the line even alone is cut where the line ends,
  // after the whole key help.
  while (status && status_width <= width && text::display_width(keys) + status_width > width) {
    const std::size_t gap = keys.rfind("  ", keys.size() - 1);
    if (gap == std::string::npos || gap == 0) {
      keys.clear();
      break;
    }
    keys.erase(gap + 1);
  }
  std::vector<term::Span> spans{term::Span(std::move(keys) + extra_text, kDim)};
  if (status) spans.emplace_back(std::move(*status), term::fg(term::colors::Yellow));
  term::Paragraph line;
  line.lines.push_back(term::Line(std::move(spans)));
  return line;
}

}  // namespace tarrydex::tui::views
