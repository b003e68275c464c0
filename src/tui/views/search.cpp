#include "tui/views/search.hpp"

#include <algorithm>

#include "tui/keymap.hpp"
#include "tui/term/paragraph.hpp"
#include "tui/term/table.hpp"
#include "tui/views/cells.hpp"
#include "tui/views/chrome.hpp"

namespace tarrydex::tui::search {

std::size_t render(term::Frame& frame, const State& state) {
  using term::Constraint;
  using term::Span;
  namespace colors = term::colors;
  const views::Regions regions = views::regions(frame.area(), 3);

  // The terminal's cursor stays hidden; a blinking "_" stands in for it.
  term::Paragraph input;
  input.lines.push_back(term::Line(std::vector<Span>{Span(" Search: ", term::fg(colors::Cyan).bold()),
                                                     Span(views::fit(state.search_query, regions.top.width)),
                                                     Span("_", term::fg(colors::White).slow_blink())}));
  input.block = term::Block::bottom_border();
  frame.render(input, regions.top);

  const std::size_t visible = views::rows_below_header(regions.body);
  if (!state.search_results.empty()) {
    term::Table table;
    table.header = term::Row{{"UUID", "Title", "Priority"}, term::fg(colors::Cyan).bold(), 1};
    table.widths = {Constraint::length(10), Constraint::percentage(70), Constraint::length(10)};
    table.column_spacing = 1;
    const std::vector<std::uint16_t> widths =
        term::solve_lengths(regions.body.width, table.widths, table.column_spacing);
    // Without a selection state the table never scrolls: rows below the
    // region can never show, so they are not built.
    const std::size_t shown = std::min(state.search_results.size(), visible);
    table.rows.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
      term::Row& row = table.rows.emplace_back();
      row.cells.reserve(3);
      views::add_idea_cells(row, state.search_results[i], widths);
      if (i == state.search_selected.at()) row.style = views::kSelectedRow;
    }
    frame.render(table, regions.body);
  } else {
    term::Paragraph prompt;
    prompt.lines.emplace_back(
        state.search_query.empty() ? "Type a search query and press Enter" : "Press Enter to search",
        views::kDim);
    frame.render(prompt, regions.body);
  }

  // No status here: what a failed search says shows after leaving the view.
  frame.render(views::footer(footer_text(KeyScope::Search, state.offline), std::nullopt), regions.footer);
  return visible;
}

}  // namespace tarrydex::tui::search
