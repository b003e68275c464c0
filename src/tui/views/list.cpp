/*
 * Draws the list screen: banner, offline notice if needed, the two tabs, a table of the current
 * tab's ideas, and a footer. render_list reads the state and keeps nothing between frames, so the
 * scroll position is worked out anew from the selection each time. The helpers append lines to one
 * header text, and their order there is the order on screen. The table then receives only the
 * slice of rows that can show, with the selection renumbered to match that slice.
 */
#include "tui/views/list.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/text_width.hpp"
#include "domain/words.hpp"
#include "term/paragraph.hpp"
#include "term/table.hpp"
#include "tui/keymap.hpp"
#include "tui/views/banner.hpp"
#include "tui/views/cells.hpp"
#include "tui/views/chrome.hpp"

namespace tarrydex::tui::views {
namespace {

using term::Line;
using term::Span;
using term::Style;
namespace colors = term::colors;
using views::kDim;

// Takes a string because the box characters are several bytes long in UTF-8: nine times "─" is
// nine columns but 27 bytes. Zero gives an empty string.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Adds two lines, the badge with the count and the key hints; the height of the top region in
// render_list has to leave room for them.
void add_offline_lines(term::Text& lines, const State& state) {
  const std::string badge = state.session_expired ? " SESSION EXPIRED " : " OFFLINE ";
  std::string count = fmt::format(" showing {} cached ideas", state.ideas.size());
  if (state.last_synced) count += fmt::format(" (last synced: {})", views::safe(*state.last_synced));
  lines.push_back(Line(std::vector<Span>{
      Span(badge, Style{}.fg_color(colors::Black).bg_color(colors::Yellow).bold()),
      Span(std::move(count), term::fg(colors::Yellow)),
  }));
  lines.emplace_back(state.session_expired
                         ? "   Press 'l' to login · 'r' to retry"
                         : "   Press 'r' to retry · Check your network connection · 'l' to login",
                     kDim);
}

void add_tabs(term::Text& lines, const State& state) {
  const std::string open_label = fmt::format(" Open ({}) ", state.count_in(Tab::Open));
  const std::string done_label = fmt::format(" Done ({}) ", state.count_in(Tab::Done));
  // Border and gap are sized from the label, so the boxes grow with the counts: " Open (3) " is 10
  // columns, " Open (12) " is 11.
  const std::size_t w1 = text::display_width(open_label);
  const std::size_t w2 = text::display_width(done_label);

  const bool open_active = state.tab == Tab::Open;
  const Style open_frame = open_active ? term::fg(views::kAccentOrange) : kDim;
  const Style open_text = open_active ? term::fg(views::kAccentOrange).bold() : kDim;
  const Style done_frame = open_active ? kDim : term::fg(colors::Green);
  const Style done_text = open_active ? kDim : term::fg(colors::Green).bold();
  // The active box is open towards the table below it.
  const char* open_l = open_active ? "╯" : "╰";
  const char* open_r = open_active ? "╰" : "╯";
  const char* done_l = open_active ? "╰" : "╯";
  const char* done_r = open_active ? "╯" : "╰";

  lines.push_back(Line(std::vector<Span>{
      Span("  ", kDim), Span("╭", open_frame), Span(repeat("─", w1), open_frame), Span("╮", open_frame),
      Span(" ", kDim), Span("╭", done_frame), Span(repeat("─", w2), done_frame), Span("╮", done_frame)}));
  lines.push_back(Line(std::vector<Span>{
      Span("  ", kDim), Span("│", open_frame), Span(open_label, open_text), Span("│", open_frame),
      Span(" ", kDim), Span("│", done_frame), Span(done_label, done_text), Span("│", done_frame),
      Span(fmt::format("   sorted by {}", domain::sort_order_name(state.sort_order)), kDim)}));
  // Each part is as wide as the one above it, which keeps the corners under their box. With both
  // labels 10 columns wide, the line is 2 + 12 + 1 + 12 + 40 = 67 columns.
  lines.push_back(Line(
      std::vector<Span>{Span("──", open_frame), Span(open_l, open_frame), Span(std::string(w1, ' ')),
                        Span(open_r, open_frame), Span("─", kDim), Span(done_l, done_frame),
                        Span(std::string(w2, ' ')), Span(done_r, done_frame), Span(repeat("─", 40), kDim)}));
}

}  // namespace

Shown render_list(term::Frame& frame, const State& state) {
  // Nine lines hold the banner's five, a blank one and the three of the tabs; twelve make room for
  // the offline notice too. A line added to the header needs these numbers raised.
  const views::Regions regions = views::regions(frame.area(), state.offline ? 12 : 9);

  term::Paragraph header;
  views::add_banner(header.lines);
  header.lines.emplace_back("");
  if (state.offline) add_offline_lines(header.lines, state);
  add_tabs(header.lines, state);
  frame.render(header, regions.top);

  term::Table table;
  table.header =
      term::Row{{"UUID", "Title", "Priority", "Status", "Created"}, term::fg(views::kAccentOrange).bold(), 1};
  table.widths = {term::Constraint::length(10), term::Constraint::percentage(50),
                  term::Constraint::length(10), term::Constraint::length(12), term::Constraint::length(12)};
  // Widths and spacing must be set before solve_lengths reads them below.
  table.column_spacing = 1;
  // Cells get what their column can show, not whole texts (the table cuts
  // them at the same widths).
  const std::vector<std::uint16_t> widths =
      term::solve_lengths(regions.body.width, table.widths, table.column_spacing);
  // These are indices into state.ideas, while the selection is a position within this list; mixing
  // the two would pick another idea.
  const auto rows = state.filtered(state.tab);
  const std::size_t selected = state.selected_in(state.tab).at();
  // Only the rows that can show are built: with a fresh state the table
  // scrolls just far enough to keep the (clamped) selection on its last
  // visible row, so the window is known before building. With 10,000 ideas
  // this keeps a frame well under a millisecond.
  const std::size_t visible = views::rows_below_header(regions.body);
  std::size_t first = 0, last = 0;
  // With no rows or no room, both bounds stay 0; this also keeps rows.size() - 1 from wrapping
  // around.
  if (!rows.empty() && visible > 0) {
    const std::size_t clamped = std::min(selected, rows.size() - 1);
    // With 20 rows, 5 visible and position 7 selected, first is 3 and last 8; with position 2
    // selected, the window is 0 to 5.
    first = clamped >= visible ? clamped - visible + 1 : 0;
    last = std::min(rows.size(), first + visible);
  }
  table.rows.reserve(last - first);
  for (std::size_t pos = first; pos < last; ++pos) {
    const Idea& idea = state.ideas[rows[pos]];
    term::Row& row = table.rows.emplace_back();
    row.cells.reserve(5);
    views::add_idea_cells(row, idea, widths);
    if (state.unsure.contains(idea.uuid())) {
      // A toggle given up and not read back: the tab it sits in is a guess.
      row.cells.emplace_back(views::fit("unknown", widths[3]), term::fg(colors::Yellow));
    } else {
      const std::string_view status = domain::status_word(idea);
      row.cells.emplace_back(views::fit(status, widths[3]),
                             idea.is_done() ? term::fg(colors::Green) : Style{});
    }
    // Cut before it is made harmless, so only ten characters are processed; in an ISO 8601
    // timestamp they are the date.
    row.cells.emplace_back(views::safe(views::first_chars(idea.created_at(), 10)));
    if (pos == selected) row.style = views::kSelectedRow;
  }
  term::TableState window;
  // The table knows only the slice, so position 7 in a window from 3 becomes 4. An empty slice
  // gets no selection.
  if (last > first) window.selected = std::min(selected, rows.size() - 1) - first;
  frame.render(table, regions.body, window);

  std::optional<std::string> status;
  // The first that applies wins: a message, then syncing, then the age of the cache while offline.
  // Otherwise the footer has no status.
  if (state.status_message) {
    status = views::fit(*state.status_message, regions.footer.width);
  } else if (state.syncing) {
    status = views::kSyncing;
  } else if (state.offline && state.last_synced) {
    status = fmt::format("Last synced {}", views::safe(*state.last_synced));
  }
  frame.render(
      views::footer(footer_text(KeyScope::List, state.offline), footer_extra(KeyScope::List, state.offline),
                    std::move(status), regions.footer.width),
      regions.footer);
  // Below the table's header and its margin.
  return {visible, static_cast<std::uint16_t>(regions.body.y + 2), first, true};
}

}  // namespace tarrydex::tui::views
