#include "tui/views/list.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/text_width.hpp"
#include "ideas/words.hpp"
#include "tui/term/layout.hpp"
#include "tui/term/paragraph.hpp"
#include "tui/term/table.hpp"
#include "tui/views/banner.hpp"
#include "tui/views/cells.hpp"

namespace tarrydex::tui::list {
namespace {

using term::Constraint;
using term::Line;
using term::Span;
using term::Style;
namespace colors = term::colors;

using views::kDim;

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

void add_offline_lines(term::Text& lines, const App& app) {
  const std::string badge = app.session_expired ? " SESSION EXPIRED " : " OFFLINE ";
  std::string count = fmt::format(" showing {} cached ideas", app.ideas.size());
  if (app.last_synced) count += fmt::format(" (last synced: {})", views::safe(*app.last_synced));
  lines.push_back(Line(std::vector<Span>{
      Span(badge, Style{}.fg_color(colors::Black).bg_color(colors::Yellow).bold()),
      Span(std::move(count), term::fg(colors::Yellow)),
  }));
  lines.emplace_back(app.session_expired
                         ? "   Press 'l' to login · 'r' to retry"
                         : "   Press 'r' to retry · Check your network connection · 'l' to login",
                     kDim);
}

void add_tabs(term::Text& lines, const App& app) {
  std::size_t open_count = 0, done_count = 0;
  for (const Idea& idea : app.ideas) (idea.is_done() ? done_count : open_count) += 1;
  const std::string open_label = fmt::format(" Open ({}) ", open_count);
  const std::string done_label = fmt::format(" Done ({}) ", done_count);
  const std::size_t w1 = text::display_width(open_label);
  const std::size_t w2 = text::display_width(done_label);

  const bool open_active = app.tab == Tab::Open;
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
      Span(fmt::format("   sorted by {}", sort_order_name(app.sort_order)), kDim)}));
  lines.push_back(Line(
      std::vector<Span>{Span("──", open_frame), Span(open_l, open_frame), Span(std::string(w1, ' ')),
                        Span(open_r, open_frame), Span("─", kDim), Span(done_l, done_frame),
                        Span(std::string(w2, ' ')), Span(done_r, done_frame), Span(repeat("─", 40), kDim)}));
}

// Header, table and footer.
std::vector<term::Rect> regions_of(term::Rect area, const App& app) {
  return term::Layout::vertical(
             {Constraint::length(app.offline ? 12 : 9), Constraint::min(5), Constraint::length(1)})
      .split(area);
}

}  // namespace

std::size_t table_rows(term::Rect area, const App& app) {
  return views::rows_below_header(regions_of(area, app)[1]);
}

void render(term::Frame& frame, const App& app) {
  const auto regions = regions_of(frame.area(), app);

  term::Paragraph header;
  views::add_banner(header.lines);
  header.lines.emplace_back("");
  if (app.offline) add_offline_lines(header.lines, app);
  add_tabs(header.lines, app);
  frame.render(header, regions[0]);

  term::Table table;
  table.header =
      term::Row{{"UUID", "Title", "Priority", "Status", "Created"}, term::fg(views::kAccentOrange).bold(), 1};
  table.widths = {Constraint::length(10), Constraint::percentage(50), Constraint::length(10),
                  Constraint::length(12), Constraint::length(12)};
  table.column_spacing = 1;
  // Cells get what their column can show, not whole texts (the table cuts
  // them at the same widths).
  const std::vector<std::uint16_t> widths =
      term::solve_lengths(regions[1].width, table.widths, table.column_spacing);
  const auto rows = app.filtered(app.tab);
  const std::size_t selected = app.selected_in(app.tab);
  // Only the rows that can show are built: with a fresh state the table
  // scrolls just far enough to keep the (clamped) selection on its last
  // visible row, so the window is known before building. With 10,000 ideas
  // this keeps a frame well under a millisecond.
  const std::size_t visible = views::rows_below_header(regions[1]);
  std::size_t first = 0, last = 0;
  if (!rows.empty() && visible > 0) {
    const std::size_t clamped = std::min(selected, rows.size() - 1);
    first = clamped >= visible ? clamped - visible + 1 : 0;
    last = std::min(rows.size(), first + visible);
  }
  table.rows.reserve(last - first);
  for (std::size_t pos = first; pos < last; ++pos) {
    const Idea& idea = app.ideas[rows[pos]];
    term::Row& row = table.rows.emplace_back();
    row.cells.reserve(5);
    row.cells.emplace_back(views::safe(views::first_chars(idea.uuid(), 8)));
    row.cells.emplace_back(views::row_title(idea, widths[1]));
    row.cells.emplace_back(idea.priority() ? views::fit(*idea.priority(), widths[2]) : std::string("-"));
    if (app.unsure.contains(idea.uuid())) {
      // A toggle given up and not read back: the tab it sits in is a guess.
      row.cells.emplace_back(views::fit("unknown", widths[3]), term::fg(colors::Yellow));
    } else {
      const std::string_view status = ideas::status_word(idea);
      row.cells.emplace_back(views::fit(status, widths[3]),
                             idea.is_done() ? term::fg(colors::Green) : Style{});
    }
    row.cells.emplace_back(views::safe(views::first_chars(idea.created_at(), 10)));
    if (pos == selected) row.style = views::kSelectedRow;
  }
  term::TableState state;
  if (last > first) state.selected = std::min(selected, rows.size() - 1) - first;
  frame.render(table, regions[1], state);

  std::vector<Span> footer{
      Span(app.offline ? " Tab:tabs  j/k:nav  Enter:view  s:sort  /:search  r:retry  l:login  q:quit "
                       : " Tab:tabs  j/k:nav  Enter:view  d:done  s:sort  /:search  r:refresh  q:quit ",
           kDim)};
  if (app.status_message) {
    footer.emplace_back(views::fit(*app.status_message, regions[2].width), term::fg(colors::Yellow));
  } else if (app.offline && app.last_synced) {
    footer.emplace_back(fmt::format("Last synced {}", views::safe(*app.last_synced)),
                        term::fg(colors::Yellow));
  }
  term::Paragraph foot;
  foot.lines.push_back(Line(std::move(footer)));
  frame.render(foot, regions[2]);
}

}  // namespace tarrydex::tui::list
