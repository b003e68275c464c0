#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/text_width.hpp"
#include "tui/views/banner.hpp"
#include "tui/views/list.hpp"
#include "unit/tui/fixtures.hpp"

namespace tarrydex::tui {
namespace {

using namespace testing;
namespace colors = term::colors;
using term::Modifier;

const term::Color kOrange = term::Color::rgb(231, 144, 65);
const term::Color kBrown = term::Color::rgb(139, 94, 60);

// The dash is three bytes in UTF-8, so it is appended as a string; the std::string constructor
// that repeats a char handles one byte only.
std::string dashes(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "─";
  return s;
}

TEST(ListView, OnlineWithoutIdeasShowsBannerTabsHeaderAndOnlineHelp) {
  App app = make_app();
  const term::Buffer buf = render(views::render_list, app, 120, 24);

  for (std::uint16_t y = 0; y < 4; ++y) {
    EXPECT_EQ(buf.row_text(y).substr(0, views::kBanner[y].size()), views::kBanner[y]) << y;
  }
  EXPECT_EQ(row(buf, 4), " \\_  ✦");
  EXPECT_EQ(buf.at(1, 1).fg, kOrange);
  EXPECT_TRUE(has(buf.at(1, 1).modifiers, Modifier::Bold));
  EXPECT_EQ(buf.at(5, 4).symbol, "✦");
  EXPECT_EQ(buf.at(5, 4).fg, kBrown);
  EXPECT_TRUE(has(buf.at(5, 4).modifiers, Modifier::Bold));
  EXPECT_EQ(row(buf, 5), "");

  EXPECT_EQ(row(buf, 6), "  ╭" + dashes(10) + "╮ ╭" + dashes(10) + "╮");
  EXPECT_EQ(row(buf, 7), "  │ Open (0) │ │ Done (0) │   sorted by smart");
  EXPECT_EQ(row(buf, 8), "──╯          ╰─╰          ╯" + dashes(40));

  EXPECT_EQ(column_of(buf, 9, "UUID"), 0);
  EXPECT_EQ(column_of(buf, 9, "Title"), 11);
  EXPECT_EQ(column_of(buf, 9, "Priority"), 72);  // 10 + 1 + 60 + 1
  EXPECT_EQ(buf.at(0, 9).fg, kOrange);
  EXPECT_TRUE(has(buf.at(0, 9).modifiers, Modifier::Bold));
  for (std::uint16_t y = 10; y < 23; ++y) EXPECT_EQ(row(buf, y), "") << y;

  std::string wide = wide_footer(KeyScope::List);
  wide.pop_back();
  EXPECT_EQ(row(buf, 23), wide);
  EXPECT_EQ(buf.at(1, 23).fg, colors::DarkGray);
}

TEST(ListView, TabColoursFollowTheActiveTab) {
  App app = make_app();
  app.ideas = {make_idea("aaaaaaaa-1", {.content = "open one"}),
               make_idea("bbbbbbbb-2", {.content = "done one", .completed_at = "2025-03-05T00:00:00Z"}),
               make_idea("cccccccc-3", {.content = "done two", .completed_at = "2025-03-06T00:00:00Z"})};
  struct Case {
    Tab tab;
    std::string bottom;
    term::Color open_frame, done_frame;
    bool open_bold, done_bold;
  };
  const Case cases[] = {
      {Tab::Open, "──╯          ╰─╰          ╯" + dashes(40), kOrange, colors::DarkGray, true, false},
      {Tab::Done, "──╰          ╯─╯          ╰" + dashes(40), colors::DarkGray, colors::Green, false, true},
  };
  for (const Case& c : cases) {
    app.tab = c.tab;
    const term::Buffer buf = render(views::render_list, app, 120, 24);
    SCOPED_TRACE(static_cast<int>(c.tab));
    // The counts do not depend on the active tab.
    EXPECT_EQ(row(buf, 7), "  │ Open (1) │ │ Done (2) │   sorted by smart");
    EXPECT_EQ(row(buf, 8), c.bottom);
    EXPECT_EQ(buf.at(2, 6).fg, c.open_frame);  // ╭ of the open tab
    // The dashes at the left edge take the open tab's colour in both cases, not that of whichever
    // tab is active.
    EXPECT_EQ(buf.at(0, 8).fg, c.open_frame);  // leading ──
    EXPECT_EQ(buf.at(4, 7).fg, c.open_frame);  // "O" of the open label
    EXPECT_EQ(has(buf.at(4, 7).modifiers, Modifier::Bold), c.open_bold);
    EXPECT_EQ(buf.at(15, 6).fg, c.done_frame);  // ╭ of the done tab
    EXPECT_EQ(buf.at(17, 7).fg, c.done_frame);  // "D" of the done label
    EXPECT_EQ(has(buf.at(17, 7).modifiers, Modifier::Bold), c.done_bold);
    EXPECT_EQ(buf.at(14, 8).fg, colors::DarkGray);  // the dash between the boxes
    EXPECT_EQ(buf.at(5, 8).fg, colors::Default);    // spaces under a label carry no style
    EXPECT_EQ(buf.at(30, 7).fg, colors::DarkGray);  // "sorted by"
  }
  app.tab = Tab::Done;
  const term::Buffer buf = render(views::render_list, app, 120, 24);
  EXPECT_EQ(column_of(buf, 11, "bbbbbbbb"), 0);
  EXPECT_EQ(column_of(buf, 12, "cccccccc"), 0);
}

TEST(ListView, OfflineAfterFallbackShowsBadgeCountHintAndLastSynced) {
  App app = make_app();
  app.ideas = {make_idea("aaaaaaaa-1", {.content = "one"}), make_idea("bbbbbbbb-2", {.content = "two"})};
  app.offline = true;
  app.last_synced = "5 minutes ago";
  const term::Buffer buf = render(views::render_list, app, 120, 24);

  EXPECT_EQ(row(buf, 6), " OFFLINE  showing 2 cached ideas (last synced: 5 minutes ago)");
  EXPECT_EQ(buf.at(0, 6).fg, colors::Black);
  EXPECT_EQ(buf.at(0, 6).bg, colors::Yellow);
  EXPECT_TRUE(has(buf.at(1, 6).modifiers, Modifier::Bold));
  EXPECT_EQ(buf.at(12, 6).fg, colors::Yellow);
  EXPECT_EQ(buf.at(12, 6).bg, colors::Default);
  EXPECT_FALSE(has(buf.at(12, 6).modifiers, Modifier::Bold));
  EXPECT_EQ(row(buf, 7), "   Press 'r' to retry · Check your network connection · 'l' to login");
  EXPECT_EQ(buf.at(3, 7).fg, colors::DarkGray);
  EXPECT_EQ(row(buf, 9), "  │ Open (2) │ │ Done (0) │   sorted by smart");
  EXPECT_EQ(row(buf, 11), "");  // the twelfth header line stays empty
  EXPECT_EQ(column_of(buf, 12, "UUID"), 0);
  EXPECT_EQ(column_of(buf, 14, "aaaaaaaa"), 0);

  const std::string help = wide_footer(KeyScope::List, /*offline=*/true);
  EXPECT_EQ(row(buf, 23), help + "Last synced 5 minutes ago");
  const auto status_at = static_cast<std::uint16_t>(help.size());  // all ASCII: a byte a column
  EXPECT_EQ(buf.at(status_at, 23).fg, colors::Yellow);
  EXPECT_EQ(buf.at(status_at - 1, 23).fg, colors::DarkGray);

  app.status_message = "Retrying...";
  EXPECT_EQ(row(render(views::render_list, app, 120, 24), 23), help + "Retrying...");

  app.last_synced.reset();
  app.status_message.reset();
  const term::Buffer no_age = render(views::render_list, app, 120, 24);
  EXPECT_EQ(row(no_age, 6), " OFFLINE  showing 2 cached ideas");
  EXPECT_EQ(row(no_age, 23), help.substr(0, help.size() - 1));
}

TEST(ListView, OfflineWithExpiredSessionSaysSo) {
  App app = make_app();
  app.ideas = {make_idea("aaaaaaaa-1", {.content = "one"})};
  app.offline = true;
  app.session_expired = true;
  const term::Buffer buf = render(views::render_list, app, 120, 24);
  EXPECT_EQ(row(buf, 6), " SESSION EXPIRED  showing 1 cached ideas");
  // The badge is 17 cells with its blanks, columns 0 to 16, so this cell and the next are the two
  // sides of its edge.
  EXPECT_EQ(buf.at(16, 6).bg, colors::Yellow);
  EXPECT_EQ(buf.at(17, 6).bg, colors::Default);
  EXPECT_EQ(row(buf, 7), "   Press 'l' to login · 'r' to retry");

  // Expired but online (empty cache): no banner at all.
  app.offline = false;
  EXPECT_EQ(column_of(render(views::render_list, app, 120, 24), 9, "UUID"), 0);
}

TEST(ListView, RowCellsTitlesStatusesAndSelection) {
  App app = make_app();
  Idea cut =
      make_idea("11111111-aaaa", {.content = std::string(49, 'a') + "é and more"});  // é spans bytes 49..50
  // The summary title wins over the content, and the stored status completed is shown as refined.
  Idea titled = make_idea("22222222-bbbb", {.content = "ignored content"});
  titled.set_summary_title("Short title");
  titled.set_priority("high");
  titled.set_refinement_status("completed");
  Idea pending = make_idea("33333333-cccc", {.content = "line one\nline two"});
  pending.set_refinement_status("processing");
  // Holds a raw escape sequence. The control bytes must come out as visible ^[ and ^G, because
  // written raw they would be obeyed by the terminal.
  Idea hostile = make_idea("44444444-dddd", {.content = "evil \x1b]52;c;AAAA\x07 text"});
  app.ideas = {cut, titled, pending, hostile};
  app.selected[0] = Cursor(1);
  const term::Buffer buf = render(views::render_list, app, 120, 24);

  // A cut after 50 bytes would split the é, so the title ends before it, at 49 letters. Twelve
  // blanks then fill the 60-cell column and the gap after it.
  EXPECT_EQ(row(buf, 11), "11111111   " + std::string(49, 'a') + std::string(12, ' ') +
                              "-          -            2025-03-01");
  EXPECT_EQ(row(buf, 12),
            "22222222   Short title" + std::string(50, ' ') + "high       refined      2025-03-01");
  EXPECT_EQ(column_of(buf, 13, "line one"), 11);
  // Only the first line of the content serves as the title.
  EXPECT_EQ(column_of(buf, 13, "line two"), -1);
  EXPECT_EQ(column_of(buf, 13, "processing"), 83);
  EXPECT_EQ(column_of(buf, 14, "evil ^[]52;c;AAAA^G text"), 11);

  // Only the selected row is bold on dark gray; nothing else marks it.
  for (std::uint16_t x : std::initializer_list<std::uint16_t>{0, 50, 119}) {
    EXPECT_EQ(buf.at(x, 12).bg, colors::DarkGray) << x;
    EXPECT_TRUE(has(buf.at(x, 12).modifiers, Modifier::Bold)) << x;
    EXPECT_EQ(buf.at(x, 11).bg, colors::Default) << x;
    EXPECT_FALSE(has(buf.at(x, 11).modifiers, Modifier::Bold)) << x;
  }

  Idea done = titled;
  // The copy keeps its refinement status, but a completed idea shows done instead of refined.
  done.set_completed_at("2025-03-04T00:00:00Z");
  app.ideas = {done};
  app.tab = Tab::Done;
  app.selected[1] = Cursor(5);  // past the end: nothing highlighted
  const term::Buffer done_buf = render(views::render_list, app, 120, 24);
  // Column 83 is the status column: 72 for the priority, its ten cells and one gap.
  EXPECT_EQ(column_of(done_buf, 11, "done"), 83);
  EXPECT_EQ(done_buf.at(83, 11).fg, colors::Green);
  EXPECT_EQ(done_buf.at(0, 11).fg, colors::Default);
  EXPECT_EQ(done_buf.at(0, 11).bg, colors::Default);
}

TEST(ListView, SelectionBelowTheVisibleRowsScrollsItToTheBottom) {
  App app = make_app();
  for (int i = 0; i < 40; ++i)
    app.ideas.push_back(make_idea(fmt::format("{:08d}-x", i), {.content = fmt::format("idea {}", i)}));
  // 24 lines: 9 header, 14 table (header, margin, 12 rows), 1 footer.
  app.selected[0] = Cursor(20);
  const term::Buffer buf = render(views::render_list, app, 120, 24);
  EXPECT_EQ(column_of(buf, 22, "00000020"), 0);
  EXPECT_EQ(buf.at(0, 22).bg, colors::DarkGray);
  EXPECT_EQ(column_of(buf, 11, "00000009"), 0);

  app.selected[0] = Cursor(100);  // past the end: scrolled to the last rows, nothing highlighted
  const term::Buffer end = render(views::render_list, app, 120, 24);
  // The last twelve of 40 ideas are rows 28 to 39.
  EXPECT_EQ(column_of(end, 22, "00000039"), 0);
  EXPECT_EQ(column_of(end, 11, "00000028"), 0);
  for (std::uint16_t y = 11; y < 23; ++y) EXPECT_NE(end.at(0, y).bg, colors::DarkGray) << y;

  app.selected[0] = Cursor(3);
  const term::Buffer top = render(views::render_list, app, 120, 24);
  EXPECT_EQ(column_of(top, 11, "00000000"), 0);
  EXPECT_EQ(top.at(0, 14).bg, colors::DarkGray);
}

TEST(ListView, SortOrderNameAndStatusMessage) {
  App app = make_app();
  app.sort_order = domain::SortOrder::Priority;
  app.status_message = "Sort: PRIORITY";
  const term::Buffer buf = render(views::render_list, app, 120, 24);
  EXPECT_EQ(row(buf, 7), "  │ Open (0) │ │ Done (0) │   sorted by priority");
  EXPECT_EQ(row(buf, 23), wide_footer(KeyScope::List) + "Sort: PRIORITY");
  EXPECT_EQ(buf.at(static_cast<std::uint16_t>(wide_footer(KeyScope::List).size()), 23).fg, colors::Yellow);
}

// On 80 columns the key help and a status do not both fit: the status is
// shown whole, and the key help gives way, whole entries from its end; the
// help hint is shown only where there is room for it.
TEST(ListView, AStatusIsShownWholeAtEightyColumnsAndTheKeyHelpGivesWay) {
  App app = make_app();
  const std::string full = footer(KeyScope::List);
  std::string alone = footer_row(KeyScope::List);
  EXPECT_EQ(row(render(views::render_list, app, 80, 24), 23), alone) << "no room for the hint";
  std::string wide = wide_footer(KeyScope::List);
  wide.pop_back();
  EXPECT_EQ(row(render(views::render_list, app, 120, 24), 23), wide);

  for (const std::string status : {"✓ Marked as done", "Could not connect — still offline"}) {
    SCOPED_TRACE(status);
    app.status_message = status;
    const term::Buffer buf = render(views::render_list, app, 80, 24);
    const std::string line = row(buf, 23);
    ASSERT_TRUE(line.ends_with(status)) << line;
    const std::string shown = line.substr(0, line.size() - status.size());
    // Whole entries of the key help, as many as leave room for the status.
    ASSERT_TRUE(full.starts_with(shown)) << shown;
    ASSERT_LT(shown.size(), full.size());
    EXPECT_EQ(full.substr(shown.size() - 1, 2), "  ") << "cut between entries: " << shown;
    const std::size_t next = full.find("  ", shown.size());
    const std::size_t status_columns = text::display_width(status);
    EXPECT_GT((next == std::string::npos ? full.size() : next + 1) + status_columns, 80u)
        << "room for one more";
    EXPECT_LE(text::display_width(line), 80u);
    EXPECT_EQ(buf.at(static_cast<std::uint16_t>(shown.size()), 23).fg, colors::Yellow);
  }

  // A status wider than the line could never be read whole: the key help
  // stays, and the status is cut where the line ends.
  app.status_message = std::string(100, 'x');
  EXPECT_EQ(row(render(views::render_list, app, 80, 24), 23), full + std::string(80 - full.size(), 'x'));
}

}  // namespace
}  // namespace tarrydex::tui
