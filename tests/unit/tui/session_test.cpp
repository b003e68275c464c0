// The application as a user drives it, in-process: the first fetch, keys,
// the queued work they start and the screens that follow, over a terminal
// in memory with an injected clock.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "unit/tui/app_session.hpp"
#include "unit/tui/fixtures.hpp"

namespace tarrydex::tui {
namespace {

using namespace testing;
using namespace std::chrono_literals;

const std::string kBlog = "a1b2c3d4-2222-4bbb-8bbb-000000000002";

std::vector<Idea> two_cached_ideas() {
  Idea first = make_idea("cafe0001-0000-4000-8000-000000000001", {.content = "Cached first (content)"});
  first.set_summary_title("Cached first");
  first.set_created_at("2025-01-01T00:00:00Z");
  Idea second = make_idea("cafe0002-0000-4000-8000-000000000002", {.content = "Cached second (content)"});
  second.set_summary_title("Cached second");
  second.set_created_at("2025-01-02T00:00:00Z");
  return {first, second};
}

TEST(Session, EmptyCacheAndNoServiceShowsTheFailureAndGuardsRetriesForThreeSeconds) {
  AppSession s;
  s.service.down = true;
  s.start();
  EXPECT_TRUE(s.shows("Failed to fetch ideas")) << s.text();
  EXPECT_FALSE(s.shows("OFFLINE"));
  EXPECT_TRUE(s.shows("│ Open (0) │ │ Done (0) │"));

  // The frame that asked for the retry is on screen while it runs.
  std::vector<std::string> footer_during_request;
  s.service.on_request = [&](const std::string&) { footer_during_request.push_back(s.status()); };
  s.press("r");
  ASSERT_EQ(footer_during_request.size(), 1u);
  EXPECT_EQ(footer_during_request[0], "Retrying...");
  EXPECT_EQ(s.status(), "Failed to fetch ideas") << s.row(29);

  s.t.advance(2999ms);
  s.press("r");  // within 3 s of the last accepted retry: nothing
  EXPECT_EQ(footer_during_request.size(), 1u);
  EXPECT_EQ(s.status(), "Failed to fetch ideas") << s.row(29);
  s.t.advance(1ms);
  s.press("r");
  EXPECT_EQ(footer_during_request.size(), 2u);
  EXPECT_EQ(s.service.count("GET /ideas"), 3);

  EXPECT_FALSE(s.press("q"));
  EXPECT_EQ(s.left, false);
}

TEST(Session, CachedStartIsOfflineWithoutStatusAndAFailingRetrySaysStillOffline) {
  AppSession s;
  s.t.now = std::chrono::system_clock::now();  // the cache stamps its rows with the real time
  ASSERT_TRUE(s.session.source.cache()->upsert_ideas(two_cached_ideas()).ok());
  s.service.down = true;
  s.start();
  EXPECT_TRUE(s.shows(" OFFLINE  showing 2 cached ideas (last synced: just now)")) << s.text();
  EXPECT_TRUE(s.shows("   Press 'r' to retry · Check your network connection · 'l' to login"));
  EXPECT_EQ(s.row(29), wide_footer(KeyScope::List, /*offline=*/true) + "Last synced just now");
  const int badge = s.row_of(" OFFLINE ");
  ASSERT_GE(badge, 0);
  EXPECT_EQ(s.terminal.frame().at(1, static_cast<std::uint16_t>(badge)).bg, term::colors::Yellow);

  // `d` does nothing offline, in the list and in the detail view.
  s.press("d");
  EXPECT_TRUE(s.shows("Last synced just now"));
  EXPECT_TRUE(s.shows("│ Open (2) │ │ Done (0) │"));
  s.press("\r");
  ASSERT_TRUE(s.shows("Original Idea")) << s.text();
  s.press("d");
  EXPECT_FALSE(s.shows("Marked as done"));
  s.press("q");
  EXPECT_TRUE(s.shows("Last synced just now"));
  EXPECT_TRUE(s.shows("│ Open (2) │ │ Done (0) │"));
  EXPECT_EQ(s.service.count("GET /ideas"), 1) << "nothing but the list was ever asked for";
  EXPECT_EQ(s.service.requests.size(), 1u);

  s.press("r");
  EXPECT_TRUE(s.shows("Could not connect — still offline")) << s.text();
  EXPECT_FALSE(s.press("\x03"));
  EXPECT_EQ(s.left, false);
}

TEST(Session, ToggleTheLastOpenIdeaAndBack) {
  AppSession s;
  s.service.ideas = seed_ideas();
  s.start();
  EXPECT_TRUE(s.shows("3 ideas loaded")) << s.text();
  EXPECT_TRUE(s.shows("│ Open (2) │ │ Done (1) │"));
  s.press("j");  // the last open row
  ASSERT_NE(s.highlighted().value_or("").find("Straßenfest-Blog"), std::string::npos) << s.text();
  s.press("d");
  EXPECT_TRUE(s.shows("✓ Marked as done")) << s.text();
  EXPECT_TRUE(s.shows("│ Open (1) │ │ Done (2) │"));
  // The open tab's selection is clamped to its one remaining row.
  EXPECT_NE(s.highlighted().value_or("").find("Rain barrel"), std::string::npos) << s.text();

  s.press("2");
  EXPECT_TRUE(s.shows("──╰          ╯─╯          ╰"));
  for (int i = 0; i < 3 && s.highlighted().value_or("").find("Straßenfest-Blog") == std::string::npos; ++i) {
    s.press("j");
  }
  ASSERT_NE(s.highlighted().value_or("").find("Straßenfest-Blog"), std::string::npos) << s.text();
  s.press("\r");
  EXPECT_EQ(s.row(0), " Straßenfest-Blog");
  s.press("d");  // from its detail view, which keeps showing it
  EXPECT_TRUE(s.shows("☐ Unmarked")) << s.text();
  EXPECT_EQ(s.row(0), " Straßenfest-Blog");
  s.press("\x1b");
  EXPECT_TRUE(s.shows("│ Open (2) │ │ Done (1) │")) << s.text();
  EXPECT_FALSE(s.press("q"));
  EXPECT_EQ(s.service.count("POST /ideas/" + kBlog + "/complete"), 2);
}

TEST(Session, SortCyclesFourTimesBackToSmartWithTheFirstRowSelected) {
  AppSession s;
  s.service.ideas = seed_ideas();
  s.start();
  s.press("j");
  for (const char* name : {"PRIORITY", "NEWEST", "OLDEST", "SMART"}) {
    SCOPED_TRACE(name);
    s.press("s");
    EXPECT_EQ(s.status(), std::string("Sort: ") + name) << s.row(29);
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(s.shows("sorted by " + lower));
    const int header = s.row_of("UUID");
    ASSERT_GE(header, 0);
    EXPECT_EQ(s.highlighted(), s.row(static_cast<std::uint16_t>(header + 2)));
  }
  EXPECT_FALSE(s.press("q"));
}

TEST(Session, SearchTypesQuitKeysEscKeepsAndOpeningAnOutsideResult) {
  AppSession s;
  s.service.ideas = seed_ideas();
  // The list fails once, so the cached idea is shown; the search then reaches
  // the service and finds an idea that is not in the list.
  Idea cached = make_idea("cafe0001-0000-4000-8000-000000000001", {.content = "Cached only (content)"});
  cached.set_summary_title("Cached only");
  ASSERT_TRUE(s.session.source.cache()->upsert_ideas({cached}).ok());
  s.service.list_status = 500;
  s.start();
  s.service.list_status.reset();
  ASSERT_TRUE(s.shows(" OFFLINE ")) << s.text();

  s.press("/");
  EXPECT_TRUE(s.shows("Type a search query and press Enter"));
  s.press("q");
  EXPECT_EQ(s.row(0), " Search: q_");
  s.press(
      "\x7f"
      "rain");
  EXPECT_EQ(s.row(0), " Search: rain_");
  EXPECT_TRUE(s.shows("Press Enter to search"));
  s.press("\x1b");
  EXPECT_TRUE(s.shows("sorted by"));
  s.press("/");
  EXPECT_TRUE(s.shows("Type a search query and press Enter"));
  EXPECT_EQ(s.row(0), " Search: _");
  s.press("rain\r");
  EXPECT_TRUE(s.shows("Rain barrel")) << s.text();
  EXPECT_TRUE(s.shows("UUID       Title"));
  s.press("\r");
  EXPECT_TRUE(s.shows("Refined Version")) << s.text();
  EXPECT_EQ(s.row(0), " Rain barrel");
  s.press("\x1b");
  EXPECT_TRUE(s.shows("│ Open (2) │")) << s.text();
  const int header = s.row_of("UUID");
  ASSERT_GE(header, 0);
  EXPECT_NE(s.row(static_cast<std::uint16_t>(header + 2)).find("Rain barrel"), std::string::npos) << s.text();

  s.press("/");
  EXPECT_EQ(s.row(0), " Search: _");
  s.press("x");
  EXPECT_FALSE(s.press("\x03")) << "Control-c quits even where characters are typed";
  EXPECT_EQ(s.left, false);
}

TEST(Session, DetailScrollsPastTheEndAndUpStopsAtZero) {
  AppSession s(100, 24);
  s.service.ideas = seed_ideas();
  s.start();
  s.press("\r");
  ASSERT_EQ(s.row_of("Original Idea"), 3) << s.text();
  s.press(std::string(60, 'j'));
  // 60 lines down is past the end of the body: every body row is blank.
  for (std::uint16_t y = 3; y < 23; ++y) EXPECT_EQ(s.row(y), "") << y << "\n" << s.text();
  EXPECT_EQ(s.row(0), " Rain barrel");
  EXPECT_TRUE(s.row(23).starts_with(footer_row(KeyScope::Detail)));
  s.press(std::string(80, 'k'));
  EXPECT_EQ(s.row_of("Original Idea"), 3) << s.text();
  EXPECT_TRUE(s.press("q"));
  EXPECT_FALSE(s.press("q"));
}

// The rows of the list's table on screen that show an idea, top to bottom.
std::vector<std::string> idea_rows(const AppSession& s) {
  std::vector<std::string> rows;
  for (std::uint16_t y = 0; y < s.terminal.frame().area().height; ++y) {
    if (s.row(y).starts_with("page")) rows.push_back(s.row(y));
  }
  return rows;
}

// A page is what the screen of the last frame shows, whatever its height:
// Page Down puts the selection on the first row that was out of sight (the
// table scrolls by one), Page Up back on the first.
TEST(Session, PageKeysMoveByTheRowsOnTheScreenOfTheLastFrame) {
  AppSession s(100, 20);
  for (int i = 0; i < 80; ++i) {
    s.service.ideas.push_back(
        make_idea(fmt::format("page{:04}-0000-4000-8000-000000000000", i), {.content = "idea"}));
  }
  s.start();
  for (const std::uint16_t height : std::initializer_list<std::uint16_t>{20, 31, 45}) {
    SCOPED_TRACE(height);
    if (s.terminal.frame().area().height != height) {
      s.screen.resize(100, height).idle();
      s.resume();
    }
    ASSERT_EQ(s.terminal.frame().area().height, height);
    const std::vector<std::string> before = idea_rows(s);
    ASSERT_GT(before.size(), 2u);
    ASSERT_EQ(s.highlighted(), before.front());
    s.press("\x1b[6~");
    const std::vector<std::string> after = idea_rows(s);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(s.highlighted(), after.back());
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.end() - 1),
              std::vector<std::string>(before.begin() + 1, before.end()));
    s.press("\x1b[5~");
    EXPECT_EQ(idea_rows(s), before);
    EXPECT_EQ(s.highlighted(), before.front());
  }
  s.press("G");
  EXPECT_NE(s.highlighted().value_or("").find("page0079"), std::string::npos) << s.text();
  s.press("\x1b[6~");
  EXPECT_NE(s.highlighted().value_or("").find("page0079"), std::string::npos) << "the last row stays";
  s.press("g");
  EXPECT_NE(s.highlighted().value_or("").find("page0000"), std::string::npos) << s.text();
  EXPECT_FALSE(s.press("q"));
}

int posts(const AppSession& s) {
  return static_cast<int>(std::count_if(s.service.requests.begin(), s.service.requests.end(),
                                        [](const std::string& r) { return r.starts_with("POST "); }));
}

// Control-D is also the end of a terminal's input: it moves, and never
// marks an idea done; Control-U moves back and undoes nothing; Control-L
// draws the frame whole; Control-Z hands the terminal back and, once the
// program runs again, the frame is drawn whole.
TEST(Session, ControlChordsMoveRedrawAndSuspendButNeverChangeData) {
  AppSession s(100, 20);
  for (int i = 0; i < 40; ++i) {
    s.service.ideas.push_back(
        make_idea(fmt::format("page{:04}-0000-4000-8000-000000000000", i), {.content = "idea"}));
  }
  s.start();
  const std::vector<std::string> rows = idea_rows(s);
  ASSERT_GT(rows.size(), 4u);
  s.press("\x04");  // Control-D
  EXPECT_EQ(s.highlighted(), rows[s.app.shown.page / 2]) << s.text();
  s.press("\x04");
  s.press("\x15");  // Control-U
  EXPECT_EQ(s.highlighted(), rows[s.app.shown.page / 2]) << s.text();
  s.screen.clear_written();
  s.press("\x0c");  // Control-L
  EXPECT_FALSE(s.left.has_value());
  EXPECT_NE(s.screen.written().find("\x1b[2J"), std::string::npos) << "Control-L draws the frame whole";
  s.press("\r");
  s.press("\x04");  // in the detail view too
  s.press("\x1b");
  EXPECT_EQ(posts(s), 0) << "nothing was marked done or undone";

  s.screen.clear_written();
  s.press("\x1a");  // Control-Z
  EXPECT_EQ(s.screen.suspends(), 1u);
  EXPECT_NE(s.screen.written().find("\x1b[2J"), std::string::npos) << "the frame after the continue is whole";
  EXPECT_TRUE(s.shows("Open (40)")) << s.text();
  EXPECT_FALSE(s.press("q"));
  EXPECT_EQ(posts(s), 0);
}

// Page Down shows what as many presses of j as the body has lines show.
TEST(Session, DetailPageKeysScrollByTheBodysHeight) {
  for (const std::uint16_t height : std::initializer_list<std::uint16_t>{14, 24}) {
    SCOPED_TRACE(height);
    AppSession s(60, height);
    Idea long_one = make_idea("long0001-0000-4000-8000-000000000000", {.content = ""});
    std::string content;
    for (int i = 0; i < 100; ++i) content += fmt::format("line {}\n", i);
    long_one.set_content(content);
    s.service.ideas = {long_one};
    s.start();
    s.press("\r");
    const int body_top = s.row_of("Original Idea");
    ASSERT_EQ(body_top, 3);
    const int body = height - 1 - body_top;  // down to the footer
    s.press(std::string(static_cast<std::size_t>(body), 'j'));
    const std::string by_lines = s.text();
    s.press(std::string(static_cast<std::size_t>(body), 'k'));
    EXPECT_EQ(s.row_of("Original Idea"), 3);
    s.press("\x1b[6~");
    EXPECT_EQ(s.text(), by_lines);
    s.press("\x1b[6~");
    s.press("\x1b[5~");
    EXPECT_EQ(s.text(), by_lines);
    s.press("\x1b[5~");
    s.press("\x1b[5~");
    EXPECT_EQ(s.row_of("Original Idea"), 3) << "not above the top";
    EXPECT_TRUE(s.press("q"));
  }
}

}  // namespace
}  // namespace tarrydex::tui
