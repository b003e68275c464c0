#include "tui/views/search.hpp"

#include <algorithm>

#include "tui/term/layout.hpp"
#include "tui/term/paragraph.hpp"
#include "tui/term/table.hpp"
#include "tui/views/cells.hpp"

namespace tarrydex::tui::search {
namespace {

using term::Constraint;
using term::Line;
using term::Span;
using term::Style;
namespace colors = term::colors;

using views::kDim;

// Input, results and footer.
std::vector<term::Rect> regions_of(term::Rect area) {
  return term::Layout::vertical({Constraint::length(3), Constraint::min(5), Constraint::length(1)})
      .split(area);
}

}  // namespace

std::size_t result_rows(term::Rect area) { return views::rows_below_header(regions_of(area)[1]); }

void render(term::Frame& frame, const App& app) {
  const auto regions = regions_of(frame.area());

  // The terminal's cursor stays hidden; a blinking "_" stands in for it.
  term::Paragraph input;
  input.lines.push_back(Line(std::vector<Span>{Span(" Search: ", term::fg(colors::Cyan).bold()),
                                               Span(views::fit(app.search_query, regions[0].width)),
                                               Span("_", term::fg(colors::White).slow_blink())}));
  input.block = term::Block::bottom_border();
  frame.render(input, regions[0]);

  if (!app.search_results.empty()) {
    term::Table table;
    table.header = term::Row{{"UUID", "Title", "Priority"}, term::fg(colors::Cyan).bold(), 1};
    table.widths = {Constraint::length(10), Constraint::percentage(70), Constraint::length(10)};
    table.column_spacing = 1;
    const std::vector<std::uint16_t> widths =
        term::solve_lengths(regions[1].width, table.widths, table.column_spacing);
    // Without a selection state the table never scrolls: rows below the
    // region can never show, so they are not built.
    const std::size_t visible = views::rows_below_header(regions[1]);
    const std::size_t shown = std::min(app.search_results.size(), visible);
    table.rows.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
      const Idea& idea = app.search_results[i];
      term::Row& row = table.rows.emplace_back();
      row.cells.reserve(3);
      row.cells.emplace_back(views::safe(views::first_chars(idea.uuid(), 8)));
      row.cells.emplace_back(views::row_title(idea, widths[1]));
      row.cells.emplace_back(idea.priority() ? views::fit(*idea.priority(), widths[2]) : std::string("-"));
      if (i == app.search_selected) row.style = views::kSelectedRow;
    }
    frame.render(table, regions[1]);
  } else {
    term::Paragraph prompt;
    prompt.lines.emplace_back(
        app.search_query.empty() ? "Type a search query and press Enter" : "Press Enter to search", kDim);
    frame.render(prompt, regions[1]);
  }

  term::Paragraph footer;
  footer.lines.emplace_back(" Esc:back  Enter:search/open  Up/Down:navigate ", kDim);
  frame.render(footer, regions[2]);
}

}  // namespace tarrydex::tui::search
