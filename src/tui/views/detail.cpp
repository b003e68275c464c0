/*
 * Draws one idea as a scrolled document between a heading and a footer, reading the state and
 * writing only to the frame. render_detail looks up the idea the view points at and hands
 * write_body a WrapWriter placed at the scroll position. The sections are pushed from the first
 * one down, and body.full() tells the helpers when to stop reading text that can no longer show.
 * Without an idea, a placeholder takes the body's place.
 */
#include "tui/views/detail.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "term/paragraph.hpp"
#include "term/wrap.hpp"
#include "tui/keymap.hpp"
#include "tui/views/cells.hpp"
#include "tui/views/chrome.hpp"

namespace tarrydex::tui::views {
namespace {

namespace colors = term::colors;
using term::TextRun;
using term::WrapWriter;
using views::kDim;

// One line per line feed (a CR before it belongs to the break); nothing
// after a final line feed. Lines are handed over one at a time and each is
// read only as far as it shows, so a million-character content costs what
// the screen holds.
void add_text_lines(WrapWriter& body, std::string_view s) {
  std::size_t start = 0;
  while (start < s.size() && !body.full()) {
    const std::string_view rest = s.substr(start);
    body.add_line({TextRun{views::safe_source(rest).up_to_line_end(), {}}});
    // The wrap may have stopped in the middle of this line; without this check, find would scan
    // the rest of it, however long.
    if (body.full()) return;
    // The wrap has read this whole line, so looking for its end costs no more.
    const std::size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return;
    // Steps past the line feed. For "a\n\nb", start goes 0, 2, 3, and the middle pass adds the
    // empty line.
    start += nl + 1;
  }
}

void add_heading(WrapWriter& body, const char* heading, term::Color color) {
  body.add_line({TextRun{{heading}, term::fg(color).bold()}});
  body.add_line({});
}

// Needs no check of its own: once the body is full, add_text_lines reads nothing, so a section
// below the screen costs three add_line calls whatever its length.
void add_text_section(WrapWriter& body, const char* heading, term::Color color, std::string_view text) {
  add_heading(body, heading, color);
  add_text_lines(body, text);
  body.add_line({});
}

void add_list_section(WrapWriter& body, const char* heading, term::Color color,
                      const std::optional<api::TextList>& entries) {
  if (!entries || entries->empty()) return;
  add_heading(body, heading, color);
  std::size_t number = 0;
  for (std::string_view entry : *entries) {
    if (body.full()) return;
    const std::string lead = fmt::format("  {}. ", ++number);
    // Unlike the section texts, an entry is handed over whole, not split at its line feeds.
    body.add_line({TextRun{views::safe_source(entry).with_lead(lead), {}}});
  }
  body.add_line({});
}

// The body's lines in order, until no further line could show.
void write_body(WrapWriter& body, const Idea& idea, bool state_unknown) {
  add_text_section(body, "Original Idea", colors::Cyan, idea.content());
  if (idea.refined_content() && !idea.refined_content()->empty()) {
    add_text_section(body, "Refined Version", colors::Green, *idea.refined_content());
  }
  if (idea.refinement_summary() && !idea.refinement_summary()->empty()) {
    add_text_section(body, "Summary", colors::Yellow, *idea.refinement_summary());
  }
  add_list_section(body, "Action Steps", colors::Magenta, idea.action_steps());
  add_list_section(body, "Creative Angles", colors::Blue, idea.creative_angles());
  add_list_section(body, "Key Questions", colors::Yellow, idea.key_questions());
  if (body.full()) return;

  std::string rule;
  // The character takes three bytes in UTF-8, so it is appended as a string: 40 columns, 120
  // bytes.
  for (int i = 0; i < 40; ++i) rule += "─";
  body.add_line({TextRun{{rule}, kDim}});
  // The fallback stands for a missing value only; one that is present but empty shows as empty.
  auto or_text = [](std::optional<std::string_view> v, const char* fallback) {
    return v ? views::safe_source(*v) : term::TextSource(fallback);
  };
  body.add_line({TextRun{{"Priority: "}, kDim}, TextRun{or_text(idea.priority(), "None"), {}},
                 TextRun{{"  Due: "}, kDim}, TextRun{or_text(idea.due_date(), "None"), {}},
                 TextRun{{"  Status: "}, kDim}, TextRun{or_text(idea.refinement_status(), "-"), {}}});
  body.add_line({TextRun{{"UUID: "}, kDim}, TextRun{views::safe_source(idea.uuid()), {}},
                 TextRun{{"  Created: "}, kDim},
                 TextRun{views::safe_source(views::first_chars(idea.created_at(), 10)), {}}});
  // Tested before completed_at, so that a date still stored in the idea is not shown as fact. An
  // idea known to be open gets no such line.
  if (state_unknown) {
    // A toggle given up and not read back: neither date nor its absence is known.
    body.add_line({TextRun{{"Completed: "}, kDim}, TextRun{{"unknown"}, term::fg(colors::Yellow)}});
  } else if (idea.completed_at()) {
    body.add_line(
        {TextRun{{"Completed: "}, kDim},
         TextRun{views::safe_source(views::first_chars(*idea.completed_at(), 10)), term::fg(colors::Green)}});
  }
}

}  // namespace

Shown render_detail(term::Frame& frame, const State& state) {
  const views::Regions regions = views::regions(frame.area(), 3);
  // The index is checked as well as the kind: with three ideas, index 3 gives null and the
  // placeholder instead of a read past the end.
  const Idea* idea = state.view.kind == View::Kind::Detail && state.view.index < state.ideas.size()
                         ? &state.ideas[state.view.index]
                         : nullptr;

  const std::string title = idea != nullptr && idea->summary_title()
                                ? views::fit(*idea->summary_title(), regions.top.width)
                                : "Idea Detail";
  term::Paragraph heading;
  heading.lines.emplace_back(fmt::format(" {} ", title), term::fg(colors::Cyan).bold());
  heading.block = term::Block::bottom_border();
  frame.render(heading, regions.top);

  if (idea != nullptr) {
    WrapWriter body(regions.body, frame.buffer(), static_cast<std::uint32_t>(state.detail_scroll.at()));
    write_body(body, *idea, state.unsure.contains(idea->uuid()));
  } else {
    term::Paragraph placeholder;
    placeholder.lines.emplace_back("No idea selected");
    frame.render(placeholder, regions.body);
  }

  std::optional<std::string> status;
  // A message outranks the syncing word. It is cut here because footer measures the whole status
  // it is given.
  if (state.status_message) {
    status = views::fit(*state.status_message, regions.footer.width);
  } else if (state.syncing) {
    status = views::kSyncing;
  }
  frame.render(
      views::footer(footer_text(KeyScope::Detail, state.offline),
                    footer_extra(KeyScope::Detail, state.offline), std::move(status), regions.footer.width),
      regions.footer);
  // There are no idea rows here, so the row position and first index that the list view reports
  // stay zero, and the flag false.
  return {regions.body.height, 0, 0, false};
}

}  // namespace tarrydex::tui::views
