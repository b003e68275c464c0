/*
 * Splits a view's area into three regions and builds the footer line that goes into the last of
 * them.
 */
#include "tui/views/chrome.hpp"

#include <utility>
#include <vector>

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

term::Paragraph footer(std::string keys, std::optional<std::string> status) {
  std::vector<term::Span> spans{term::Span(std::move(keys), kDim)};
  // No separator is added between the two spans, so any gap has to come from the texts themselves.
  if (status) spans.emplace_back(std::move(*status), term::fg(term::colors::Yellow));
  term::Paragraph line;
  line.lines.push_back(term::Line(std::move(spans)));
  return line;
}

}  // namespace tarrydex::tui::views
