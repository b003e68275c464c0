/*
 * Renders the detail view from a hand-built App into a buffer of fixed size and checks its text
 * and colours. No session or loop takes part: each test sets `ideas` and `view`, some also
 * `detail_scroll`, and then calls render(). The title is on row 0, a border on row 2, the body
 * starts on row 3 and the footer is the last row. Unscrolled, the body line at index i is
 * therefore on row 3 + i.
 */
#include <gtest/gtest.h>

#include "tui/views/detail.hpp"
#include "unit/tui/fixtures.hpp"

namespace tarrydex::tui {
namespace {

using namespace testing;
namespace colors = term::colors;
using term::Modifier;

// The rule above the metadata is 40 cells long even on an 80-column view, where the border under
// the title spans all 80.
const std::string kRule = [] {
  std::string s;
  for (int i = 0; i < 40; ++i) s += "─";
  return s;
}();

Idea full_idea() {
  // The completion date is what adds the last line of the body. The created date is left to
  // make_idea(), whose default shows as 2025-03-01.
  Idea idea = make_idea("a1b2c3d4-1111-4aaa-8aaa-000000000001",
                        {.content = "Build a rain barrel", .completed_at = "2025-03-09T10:00:00Z"});
  idea.set_summary_title("Rain barrel");
  idea.set_refined_content("Collect roof water.");
  idea.set_refinement_summary("Made it concrete.");
  idea.set_action_steps(std::vector<std::string>{"Measure", "Buy"});
  idea.set_creative_angles(std::vector<std::string>{"Paint it"});
  idea.set_key_questions(std::vector<std::string>{"Allowed?"});
  idea.set_refinement_status("completed");
  idea.set_priority("high");
  idea.set_due_date("2030-06-01");
  return idea;
}

std::vector<std::string> body_rows(const term::Buffer& buf) {
  std::vector<std::string> rows;
  // Stops one row short of the height to leave out the footer. Blank rows between sections stay in
  // the result; only those after the last text are dropped.
  for (std::uint16_t y = 3; y + 1 < buf.area().height; ++y) rows.push_back(row(buf, y));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

TEST(DetailView, FullIdeaShowsEverySectionInOrderWithItsColour) {
  App app = make_app();
  app.ideas = {full_idea()};
  app.view = View::detail(0);
  app.status_message = "✓ Marked as done";
  const term::Buffer buf = render(views::render_detail, app, 80, 40);

  EXPECT_EQ(row(buf, 0), " Rain barrel");
  EXPECT_EQ(buf.at(1, 0).fg, colors::Cyan);
  EXPECT_TRUE(has(buf.at(1, 0).modifiers, Modifier::Bold));
  EXPECT_EQ(row(buf, 1), "");
  std::string border;
  for (int i = 0; i < 80; ++i) border += "─";
  EXPECT_EQ(row(buf, 2), border);
  EXPECT_EQ(buf.at(0, 2).fg, colors::Default);

  const std::vector<std::string> expected = {
      "Original Idea",
      "",
      "Build a rain barrel",
      "",
      "Refined Version",
      "",
      "Collect roof water.",
      "",
      "Summary",
      "",
      "Made it concrete.",
      "",
      "Action Steps",
      "",
      "  1. Measure",
      "  2. Buy",
      "",
      "Creative Angles",
      "",
      "  1. Paint it",
      "",
      "Key Questions",
      "",
      "  1. Allowed?",
      "",
      kRule,
      "Priority: high  Due: 2030-06-01  Status: completed",
      "UUID: a1b2c3d4-1111-4aaa-8aaa-000000000001  Created: 2025-03-01",
      "Completed: 2025-03-09",
  };
  EXPECT_EQ(body_rows(buf), expected);

  // Each row is 3 plus the heading's index in `expected`: "Refined Version" has index 4, so row 7,
  // and "Key Questions" index 21, so row 24. A line added above a heading shifts the numbers below
  // it, those of the rule and the metadata too.
  const std::pair<std::uint16_t, term::Color> headings[] = {{3, colors::Cyan},    {7, colors::Green},
                                                            {11, colors::Yellow}, {15, colors::Magenta},
                                                            {20, colors::Blue},   {24, colors::Yellow}};
  for (auto [y, color] : headings) {
    EXPECT_EQ(buf.at(0, y).fg, color) << y;
    EXPECT_TRUE(has(buf.at(0, y).modifiers, Modifier::Bold)) << y;
  }
  EXPECT_EQ(buf.at(0, 5).fg, colors::Default);  // content lines carry no style
  EXPECT_FALSE(has(buf.at(0, 5).modifiers, Modifier::Bold));
  EXPECT_EQ(buf.at(0, 28).fg, colors::DarkGray);  // the rule
  EXPECT_EQ(buf.at(0, 29).fg, colors::DarkGray);  // "Priority: "
  // "Priority: " fills columns 0 to 9, so the value starts at 10; "Completed: " takes 11 cells,
  // which puts the date at column 11.
  EXPECT_EQ(buf.at(10, 29).fg, colors::Default);  // its value
  EXPECT_EQ(buf.at(11, 31).fg, colors::Green);    // completion date
  EXPECT_EQ(buf.at(0, 31).fg, colors::DarkGray);

  EXPECT_EQ(row(buf, 39), footer(KeyScope::Detail) + "✓ Marked as done");
  EXPECT_EQ(buf.at(0, 39).fg, colors::DarkGray);
  // Column 62 has to fall inside the status that follows the key help, so a change to the length
  // of the key help can break this number.
  EXPECT_EQ(buf.at(62, 39).fg, colors::Yellow);
}

TEST(DetailView, IdeaWithoutRefinementAndWithCrlfContent) {
  App app = make_app();
  // The CRLF counts as one line break and the final newline adds no row: the body has a, b and a
  // single blank before the rule.
  Idea idea = make_idea("b7e8f9a0-3333", {.content = "a\r\nb\n"});
  idea.set_refined_content("");                       // present but empty: left out
  idea.set_action_steps(std::vector<std::string>{});  // present but empty: left out
  app.ideas = {idea};
  app.view = View::detail(0);
  const term::Buffer buf = render(views::render_detail, app, 80, 20);
  EXPECT_EQ(row(buf, 0), " Idea Detail");
  const std::vector<std::string> expected = {"Original Idea",
                                             "",
                                             "a",
                                             "b",
                                             "",
                                             kRule,
                                             "Priority: None  Due: None  Status: -",
                                             "UUID: b7e8f9a0-3333  Created: 2025-03-01"};
  EXPECT_EQ(body_rows(buf), expected);
  std::string wide = wide_footer(KeyScope::Detail);
  // row() trims trailing blanks, so the one that ends the wide footer has to go before the two can
  // be equal.
  wide.pop_back();
  EXPECT_EQ(row(buf, 19), wide);
}

TEST(DetailView, ScrollHidesWrappedLinesAndKeepsTitleAndFooter) {
  App app = make_app();
  // 30 columns: the content wraps into two rows at a word boundary.
  Idea idea = make_idea("c0ffee00-1", {.content = "one two three four five six seven eight"});
  idea.set_summary_title("Wrapped");
  app.ideas = {idea};
  app.view = View::detail(0);
  const term::Buffer plain = render(views::render_detail, app, 30, 16);
  // These six words take 27 columns; " seven" would make it 33, over the 30 there are.
  EXPECT_EQ(row(plain, 5), "one two three four five six");
  EXPECT_EQ(row(plain, 6), "seven eight");

  // The scroll counts rows after wrapping: 3 hides the heading, the blank and the first content
  // row, so the second one moves up to row 3.
  app.detail_scroll = Cursor(3);
  const term::Buffer scrolled = render(views::render_detail, app, 30, 16);
  EXPECT_EQ(row(scrolled, 0), " Wrapped");
  EXPECT_EQ(row(scrolled, 3), "seven eight");
  EXPECT_EQ(row(scrolled, 4), "");
  EXPECT_EQ(row(scrolled, 15), footer(KeyScope::Detail).substr(0, 30));

  app.detail_scroll = Cursor(500);  // past the end: an empty body
  const term::Buffer past = render(views::render_detail, app, 30, 16);
  for (std::uint16_t y = 3; y < 15; ++y) EXPECT_EQ(row(past, y), "") << y;
}

TEST(DetailView, IndexPastTheEndShowsThePlaceholder) {
  App app = make_app();
  Idea idea = make_idea("c0ffee00-1", {.content = "x"});
  idea.set_summary_title("Not shown");
  app.ideas = {idea};
  // With one idea only index 0 is valid, so the title falls back to its default along with the
  // body.
  app.view = View::detail(1);
  app.detail_scroll = Cursor(2);  // the placeholder does not scroll
  const term::Buffer buf = render(views::render_detail, app, 40, 12);
  EXPECT_EQ(row(buf, 0), " Idea Detail");
  EXPECT_EQ(row(buf, 3), "No idea selected");
  EXPECT_EQ(buf.at(0, 3).fg, colors::Default);
}

TEST(DetailView, ServiceTextCannotDriveTheTerminal) {
  App app = make_app();
  Idea idea = make_idea("c0ffee00-1", {.content = "title\x1b]0;pwned\x07 \u2066end\u2069\u2028"});
  idea.set_summary_title("\x1b[2J\u202Eevil");
  app.ideas = {idea};
  app.view = View::detail(0);
  const term::Buffer buf = render(views::render_detail, app, 60, 12);
  // Shown as the command line shows them, reordering marks included.
  EXPECT_EQ(row(buf, 0), " ^[[2J<U+202E>evil");
  // ESC becomes ^[ and BEL ^G, and the line separator U+2028 is spelled out instead of starting a
  // new row.
  EXPECT_EQ(row(buf, 5), "title^[]0;pwned^G <U+2066>end<U+2069><U+2028>");
}

}  // namespace
}  // namespace tarrydex::tui
