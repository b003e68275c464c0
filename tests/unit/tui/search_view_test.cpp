#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tui/views/search.hpp"
#include "unit/tui/fixtures.hpp"

namespace tarrydex::tui {
namespace {

using namespace testing;
namespace colors = term::colors;
using term::Modifier;

const std::string kFooter = footer_row(KeyScope::Search);

TEST(SearchView, EmptyAndTypedQueriesPromptForEnter) {
  App app = make_app();
  app.view = View::search();
  const term::Buffer empty = render(views::render_search, app, 80, 12);
  EXPECT_EQ(row(empty, 0), " Search: _");
  EXPECT_EQ(empty.at(1, 0).fg, colors::Cyan);
  EXPECT_TRUE(has(empty.at(1, 0).modifiers, Modifier::Bold));
  // The label " Search: " fills columns 0 to 8, so column 9 holds the cursor here and the first
  // typed character once there is a query.
  EXPECT_EQ(empty.at(9, 0).fg, colors::White);
  EXPECT_TRUE(has(empty.at(9, 0).modifiers, Modifier::SlowBlink));
  // substr counts bytes, and this line-drawing character takes three in UTF-8.
  EXPECT_EQ(row(empty, 2).substr(0, 3), "─");
  EXPECT_EQ(row(empty, 3), "Type a search query and press Enter");
  EXPECT_EQ(empty.at(0, 3).fg, colors::DarkGray);
  EXPECT_EQ(row(empty, 11), kFooter);
  EXPECT_EQ(empty.at(1, 11).fg, colors::DarkGray);

  app.search_query = "garden";
  app.status_message = "Search failed";  // never shown here
  const term::Buffer typed = render(views::render_search, app, 80, 12);
  EXPECT_EQ(row(typed, 0), " Search: garden_");
  EXPECT_EQ(typed.at(9, 0).fg, colors::Default);
  EXPECT_FALSE(has(typed.at(9, 0).modifiers, Modifier::Bold));
  EXPECT_EQ(row(typed, 3), "Press Enter to search");
  // The whole row is compared, so a status appended to the footer would fail here.
  EXPECT_EQ(row(typed, 11), kFooter);

  app.search_query = std::string(100, 'q');  // longer than the width: cut, not wrapped
  const term::Buffer longq = render(views::render_search, app, 40, 12);
  // 40 columns less the 9 of the label leave 31 for the query; the cursor is cut off too.
  EXPECT_EQ(row(longq, 0), " Search: " + std::string(31, 'q'));
  EXPECT_EQ(row(longq, 1), "");
}

TEST(SearchView, ResultsTableWithHighlight) {
  App app = make_app();
  app.view = View::search();
  app.search_query = "rain";
  Idea titled = make_idea("a1b2c3d4-1111", {.content = "whatever"});
  titled.set_summary_title("Rain barrel");
  titled.set_priority("high");
  Idea untitled = make_idea("b7e8f9a0-3333", {.content = std::string(50, 'r') + "ain tail"});
  app.search_results = {titled, untitled};
  app.search_selected = Cursor(1);
  const term::Buffer buf = render(views::render_search, app, 100, 12);
  EXPECT_EQ(row(buf, 3).substr(0, 16), "UUID       Title");
  EXPECT_EQ(buf.at(0, 3).fg, colors::Cyan);
  EXPECT_TRUE(has(buf.at(0, 3).modifiers, Modifier::Bold));
  EXPECT_EQ(row(buf, 4), "");
  // Title 70 % of 100 = 70 columns; Priority at 10 + 1 + 70 + 1.
  EXPECT_EQ(row(buf, 5), "a1b2c3d4   Rain barrel" + std::string(60, ' ') + "high");
  // Without a summary title the content stands in, cut to 50 characters; 21 spaces fill the
  // 70-column title and the gap. A missing priority shows as "-".
  EXPECT_EQ(row(buf, 6), "b7e8f9a0   " + std::string(50, 'r') + std::string(21, ' ') + "-");
  EXPECT_EQ(buf.at(0, 6).bg, colors::DarkGray);
  EXPECT_TRUE(has(buf.at(0, 6).modifiers, Modifier::Bold));
  EXPECT_EQ(buf.at(0, 5).bg, colors::Default);
}

TEST(SearchView, SelectionPastTheVisibleRowsIsNotScrolledIntoView) {
  App app = make_app();
  app.view = View::search();
  app.search_query = "idea";
  for (int i = 0; i < 20; ++i)
    app.search_results.push_back(make_idea(fmt::format("{:08d}-x", i), {.content = "idea"}));
  app.search_selected = Cursor(15);
  // 12 lines: input 3, results 8 (header, margin, 6 rows), footer 1.
  const term::Buffer buf = render(views::render_search, app, 80, 12);
  // Six rows fit, at y 5 to 10, so ideas 0 to 5 show and the selected 15 stays out of sight.
  EXPECT_EQ(row(buf, 5).substr(0, 8), "00000000");
  EXPECT_EQ(row(buf, 10).substr(0, 8), "00000005");
  for (std::uint16_t y = 3; y < 12; ++y) EXPECT_NE(buf.at(0, y).bg, colors::DarkGray) << y;
}

}  // namespace
}  // namespace tarrydex::tui
