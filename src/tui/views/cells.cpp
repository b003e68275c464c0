/*
 * Turns texts from ideas into cell strings with control characters neutralised, cutting titles and
 * priorities to their columns.
 */
#include "tui/views/cells.hpp"

#include "core/text.hpp"

namespace tarrydex::tui::views {

std::string safe(std::string_view s) { return text::neutralize_controls(s); }

std::string fit(std::string_view s, std::size_t columns) { return term::fit(safe_source(s), columns); }

// neutralize_controls maps each code point on its own, as a filter must.
term::TextSource safe_source(std::string_view s) { return term::TextSource(s, &safe); }

std::string row_title(const Idea& idea, std::size_t columns) {
  if (idea.summary_title()) return fit(*idea.summary_title(), columns);
  return fit(first_bytes(idea.content(), 50), columns);
}

// `widths` must hold at least three entries: index 1 limits the title and index 2 the priority,
// while the UUID's limit is fixed.
void add_idea_cells(term::Row& row, const Idea& idea, const std::vector<std::uint16_t>& widths) {
  row.cells.emplace_back(safe(first_chars(idea.uuid(), 8)));
  row.cells.emplace_back(row_title(idea, widths[1]));
  row.cells.emplace_back(idea.priority() ? fit(*idea.priority(), widths[2]) : std::string("-"));
}

}  // namespace tarrydex::tui::views
