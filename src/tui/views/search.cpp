#include "tui/views/search.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "term/paragraph.hpp"
#include "term/table.hpp"
#include "tui/keymap.hpp"
#include "tui/views/cells.hpp"
#include "tui/views/chrome.hpp"

namespace tarrydex::tui::views {
namespace {

// The results as a table: UUID, Title, Priority, with the row at
// `selected` (if any) drawn as selected.
term::Table results_table(const std::vector<const Idea*>& ideas, std::uint16_t width, term::Style header,
                          std::optional<std::size_t> selected) {
  using term::Constraint;
  term::Table table;
  table.header = term::Row{{"UUID", "Title", "Priority"}, header, 1};
  table.widths = {Constraint::length(10), Constraint::percentage(70), Constraint::length(10)};
  table.column_spacing = 1;
  const std::vector<std::uint16_t> widths = term::solve_lengths(width, table.widths, table.column_spacing);
  table.rows.reserve(ideas.size());
  for (std::size_t i = 0; i < ideas.size(); ++i) {
    term::Row& row = table.rows.emplace_back();
    row.cells.reserve(3);
    views::add_idea_cells(row, *ideas[i], widths);
    if (selected && i == *selected) row.style = views::kSelectedRow;
  }
  return table;
}

}  // namespace

Shown render_search(term::Frame& frame, const State& state) {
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
    std::vector<const Idea*> rows;
    // Without a selection state the table never scrolls: rows below the
    // region can never show, so they are not built.
    const std::size_t shown = std::min(state.search_results.size(), visible);
    for (std::size_t i = 0; i < shown; ++i) rows.push_back(&state.search_results[i]);
    frame.render(
        results_table(rows, regions.body.width, term::fg(colors::Cyan).bold(), state.search_selected.at()),
        regions.body);
  } else {
    term::Paragraph prompt;
    const std::size_t local = state.search_query.empty() ? 0 : state.local_results.size();
    std::vector<Span> line{
        Span(state.search_query.empty() ? "Type a search query and press Enter" : "Press Enter to search",
             views::kDim)};
    if (local > 0) {
      line.emplace_back(
          fmt::format("  ·  {} local {} among the loaded ideas", local, local == 1 ? "result" : "results"),
          term::fg(colors::Yellow));
    }
    prompt.lines.push_back(term::Line(std::move(line)));
    frame.render(prompt, regions.body);
    if (local > 0 && regions.body.height > 1) {
      // Below the prompt, in gray and without a selection: the service has
      // not been asked yet, so these are not results to open.
      term::Rect below = regions.body;
      ++below.y;
      --below.height;
      std::vector<const Idea*> rows;
      const std::size_t shown = std::min(local, views::rows_below_header(below));
      for (std::size_t i = 0; i < shown; ++i) {
        if (const std::size_t at = state.local_results[i]; at < state.ideas.size()) {
          rows.push_back(&state.ideas[at]);
        }
      }
      frame.render(results_table(rows, below.width, views::kDim, std::nullopt), below);
    }
  }

  // What a failed search says shows after leaving the view; only what
  // happened to the query itself shows here.
  frame.render(views::footer(footer_text(KeyScope::Search, state.offline), {},
                             state.search_notice ? std::optional<std::string>(
                                                       views::fit(*state.search_notice, regions.footer.width))
                                                 : std::nullopt,
                             regions.footer.width),
               regions.footer);
  return {visible, static_cast<std::uint16_t>(regions.body.y + 2), 0, !state.search_results.empty()};
}

}  // namespace tarrydex::tui::views
