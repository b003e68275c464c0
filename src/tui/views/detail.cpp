#include "tui/views/detail.hpp"

#include <fmt/format.h>

#include "tui/term/layout.hpp"
#include "tui/term/paragraph.hpp"
#include "tui/views/cells.hpp"

namespace tarrydex::tui::detail {
namespace {

using term::Constraint;
using term::Line;
using term::Span;
using term::Style;
namespace colors = term::colors;

using views::kDim;

// One line per line feed (a CR before it belongs to the break); nothing
// after a final line feed.
void add_text_lines(term::Text& lines, std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t nl = s.find('\n', start);
    std::string_view piece =
        s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && !piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    lines.emplace_back(views::safe(piece));
    if (nl == std::string_view::npos) return;
    start = nl + 1;
  }
}

void add_heading(term::Text& lines, const char* heading, term::Color color) {
  lines.emplace_back(heading, term::fg(color).bold());
  lines.emplace_back("");
}

void add_text_section(term::Text& lines, const char* heading, term::Color color, std::string_view body) {
  add_heading(lines, heading, color);
  add_text_lines(lines, body);
  lines.emplace_back("");
}

void add_list_section(term::Text& lines, const char* heading, term::Color color,
                      const std::optional<TextList>& entries) {
  if (!entries || entries->empty()) return;
  add_heading(lines, heading, color);
  std::size_t number = 0;
  for (std::string_view entry : *entries)
    lines.emplace_back(fmt::format("  {}. {}", ++number, views::safe(entry)));
  lines.emplace_back("");
}

term::Text body_of(const Idea& idea) {
  term::Text lines;
  add_text_section(lines, "Original Idea", colors::Cyan, idea.content());
  if (idea.refined_content() && !idea.refined_content()->empty()) {
    add_text_section(lines, "Refined Version", colors::Green, *idea.refined_content());
  }
  if (idea.refinement_summary() && !idea.refinement_summary()->empty()) {
    add_text_section(lines, "Summary", colors::Yellow, *idea.refinement_summary());
  }
  add_list_section(lines, "Action Steps", colors::Magenta, idea.action_steps());
  add_list_section(lines, "Creative Angles", colors::Blue, idea.creative_angles());
  add_list_section(lines, "Key Questions", colors::Yellow, idea.key_questions());

  std::string rule;
  for (int i = 0; i < 40; ++i) rule += "─";
  lines.emplace_back(std::move(rule), kDim);
  auto or_text = [](std::optional<std::string_view> v, const char* fallback) {
    return v ? views::safe(*v) : std::string(fallback);
  };
  lines.push_back(
      Line(std::vector<Span>{Span("Priority: ", kDim), Span(or_text(idea.priority(), "None")),
                             Span("  Due: ", kDim), Span(or_text(idea.due_date(), "None")),
                             Span("  Status: ", kDim), Span(or_text(idea.refinement_status(), "-"))}));
  lines.push_back(
      Line(std::vector<Span>{Span("UUID: ", kDim), Span(views::safe(idea.uuid())), Span("  Created: ", kDim),
                             Span(views::safe(views::first_chars(idea.created_at(), 10)))}));
  if (idea.completed_at()) {
    lines.push_back(Line(std::vector<Span>{
        Span("Completed: ", kDim),
        Span(views::safe(views::first_chars(*idea.completed_at(), 10)), term::fg(colors::Green))}));
  }
  return lines;
}

}  // namespace

void render(term::Frame& frame, const App& app) {
  const auto regions =
      term::Layout::vertical({Constraint::length(3), Constraint::min(5), Constraint::length(1)})
          .split(frame.area());
  const Idea* idea = app.view.kind == View::Kind::Detail && app.view.index < app.ideas.size()
                         ? &app.ideas[app.view.index]
                         : nullptr;

  const std::string title =
      idea != nullptr && idea->summary_title() ? views::safe(*idea->summary_title()) : "Idea Detail";
  term::Paragraph heading;
  heading.lines.emplace_back(fmt::format(" {} ", title), term::fg(colors::Cyan).bold());
  heading.block = term::Block::bottom_border();
  frame.render(heading, regions[0]);

  term::Paragraph body;
  if (idea != nullptr) {
    body.lines = body_of(*idea);
    body.wrap = true;
    body.scroll = app.detail_scroll;
  } else {
    body.lines.emplace_back("No idea selected");
  }
  frame.render(body, regions[1]);

  term::Paragraph footer;
  std::vector<Span> spans{Span(" Esc:back  j/k:scroll  d:toggle done  y:copy markdown  q:quit ", kDim)};
  if (app.status_message) spans.emplace_back(views::safe(*app.status_message), term::fg(colors::Yellow));
  footer.lines.push_back(Line(std::move(spans)));
  frame.render(footer, regions[2]);
}

}  // namespace tarrydex::tui::detail
