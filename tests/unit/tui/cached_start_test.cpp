// A start over a cache that holds ideas: they are on the first frame, in the
// order and tab of a normal start, while the first fetch runs. Every key
// acts on them at once; the fresh list then keeps each tab and the detail
// view on the same idea, by uuid, and what a toggle answered meanwhile.
// The service here holds its answer until every scripted key has been read.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "domain/focus_score.hpp"
#include "unit/tui/app_session.hpp"
#include "unit/tui/fixtures.hpp"

namespace tarrydex::tui {
namespace {

using namespace testing;

// Three open ideas, in the cache: under the smart order the high-priority
// one, though the oldest, comes first; the cache itself lists newest first.
std::vector<Idea> cached_ideas() {
  std::vector<Idea> out;
  const char* priorities[] = {"high", "low", "medium"};
  for (int i = 1; i <= 3; ++i) {
    Idea idea = make_idea("cafe000" + std::to_string(i) + "-0000-4000-8000-000000000000",
                          {.content = "Cached idea " + std::to_string(i)});
    idea.set_summary_title("Cached " + std::to_string(i));
    idea.set_created_at("2025-01-0" + std::to_string(i) + "T00:00:00Z");
    idea.set_priority(priorities[i - 1]);
    out.push_back(idea);
  }
  return out;
}

// What the service holds by now: the cached ideas and a newer one that the
// smart order puts on top.
std::vector<Idea> fresh_ideas() {
  std::vector<Idea> out = cached_ideas();
  Idea urgent = make_idea("f4e50000-0000-4000-8000-000000000000", {.content = "Fresh urgent idea"});
  urgent.set_summary_title("Fresh urgent");
  urgent.set_priority("high");
  urgent.set_due_date("2025-03-02");
  urgent.set_created_at("2025-03-01T00:00:00Z");
  out.push_back(urgent);
  return out;
}

// The titles of the list's rows, top to bottom.
std::vector<std::string> titles(const AppSession& s) {
  std::vector<std::string> out;
  const int header = s.row_of("UUID       Title");
  if (header < 0) return out;
  for (int y = header + 2; y < 29; ++y) {
    const std::string row = s.row(static_cast<std::uint16_t>(y));
    if (row.size() < 12) break;
    const std::string rest = row.substr(11);
    out.push_back(rest.substr(0, rest.find("  ")));
  }
  return out;
}

struct Started {
  std::string screen;                 // as it was when the service answered
  std::vector<std::string> requests;  // what had been sent by then
};

// Starts `s` over the cached ideas, types `keys` while the first fetch
// waits (each its own read) and lets the service answer once they are read.
Started start_typing(AppSession& s, const std::vector<std::string>& keys) {
  Started seen;
  s.service.answer_when = [&] {
    if (!s.screen.script_done()) return false;
    seen.screen = s.text();
    seen.requests = s.service.requests;
    s.service.answer_when = nullptr;
    return true;
  };
  for (const std::string& k : keys) s.screen.type(k);
  s.screen.idle();
  s.start();
  return seen;
}

// The cached ideas in the cache, the fresh ones on the service.
void prepare(AppSession& s) {
  s.service.ideas = fresh_ideas();
  ASSERT_TRUE(s.session.source.cache()->upsert_ideas(cached_ideas()).ok());
}

TEST(CachedStart, TheFirstFrameShowsTheCachedIdeasWhileTheFetchRuns) {
  AppSession s;
  prepare(s);
  std::vector<std::string> first_frame;
  std::string footer;
  s.service.on_request = [&](const std::string&) {
    first_frame = titles(s);
    footer = s.status();
  };
  const Started seen = start_typing(s, {});
  std::vector<Idea> expected = cached_ideas();
  domain::sort_ideas(expected, domain::SortOrder::Smart, s.t.now);
  std::vector<std::string> expected_titles;
  for (const Idea& idea : expected) expected_titles.emplace_back(*idea.summary_title());
  ASSERT_EQ(first_frame, expected_titles) << seen.screen;
  EXPECT_EQ(first_frame.front(), "Cached 1") << "the smart order, not the cache's";
  EXPECT_EQ(footer, "Syncing…");
  EXPECT_NE(seen.screen.find("│ Open (3) │ │ Done (0) │   sorted by smart"), std::string::npos)
      << seen.screen;
  EXPECT_EQ(seen.screen.find("Loading…"), std::string::npos);
  EXPECT_EQ(seen.screen.find("OFFLINE"), std::string::npos);

  // The answer replaces them.
  EXPECT_EQ(s.status(), "4 ideas loaded") << s.row(29);
  const std::vector<std::string> fresh = titles(s);
  EXPECT_TRUE(!fresh.empty() && fresh.front() == "Fresh urgent") << s.text();
  EXPECT_EQ(s.service.count("GET /ideas"), 1);
}

TEST(CachedStart, MovingAndLookingActAtOnceAndFollowTheirIdeaIntoTheFreshList) {
  AppSession s;
  prepare(s);
  // s through the orders back round to smart, Tab there and back (which
  // clears the sort's status), j to the second row, Enter into its detail.
  // An x, which does nothing, holds nothing up.
  const Started seen = start_typing(s, {"s", "s", "s", "s", "\t", "x", "\t", "j", "\r"});
  EXPECT_EQ(seen.requests, std::vector<std::string>{"GET /ideas"});
  EXPECT_NE(seen.screen.find(" Cached 3"), std::string::npos) << "the detail view, during the fetch\n"
                                                              << seen.screen;
  EXPECT_NE(seen.screen.find("Syncing…"), std::string::npos) << seen.screen;
  // The fresh list put another idea on top: the detail view still shows its
  // own idea, and back in the list the same idea is selected.
  EXPECT_EQ(s.row(0), " Cached 3") << s.text();
  EXPECT_EQ(s.status(), "4 ideas loaded") << s.row(29);
  s.press("\x1b");
  EXPECT_NE(s.highlighted().value_or("").find("Cached 3"), std::string::npos) << s.text();
}

// Keys that change data act at once too, on the idea on screen; the fresh
// list then keeps what their answers said.
TEST(CachedStart, KeysThatChangeDataActAtOnceOnTheIdeaOnScreen) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::vector<std::string> sent;  // while the first fetch ran
    std::function<void(AppSession&, const Started&)> check;
  };
  const std::string second = "cafe0003-0000-4000-8000-000000000000";  // second under smart
  const std::string toggle = "POST /ideas/" + second + "/complete";
  const Case cases[] = {
      {"d on the selected row",
       {"j", "d"},
       {"GET /ideas", toggle},
       [](AppSession& s, const Started&) {
         EXPECT_EQ(s.status(), "✓ Marked as done") << s.row(29);
         EXPECT_TRUE(s.shows("│ Open (3) │ │ Done (1) │")) << s.text();
       }},
      {"d in the detail view",
       {"j", "\r", "d"},
       {"GET /ideas", toggle},
       [](AppSession& s, const Started&) { EXPECT_EQ(s.row(0), " Cached 3"); }},
      {"/ and a query",
       {"/", "j", "d"},
       {"GET /ideas"},
       [](AppSession& s, const Started&) { EXPECT_EQ(s.row(0), " Search: jd_"); }},
      // The listing on its way answers the refresh too.
      {"r",
       {"r"},
       {"GET /ideas"},
       [](AppSession& s, const Started&) {
         EXPECT_EQ(s.service.count("GET /ideas"), 1);
         EXPECT_EQ(s.status(), "4 ideas loaded") << s.row(29);
       }},
      {"u with nothing to undo",
       {"u"},
       {"GET /ideas"},
       [](AppSession&, const Started& seen) {
         EXPECT_NE(seen.screen.find("Nothing to undo"), std::string::npos) << seen.screen;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppSession s;
    prepare(s);
    const Started seen = start_typing(s, c.keys);
    EXPECT_EQ(seen.requests, c.sent);
    c.check(s, seen);
  }
}

TEST(CachedStart, AFailedFirstFetchEndsOfflineAsWithoutTheEarlyFrame) {
  AppSession s;
  prepare(s);
  s.t.now = std::chrono::system_clock::now();  // the cache stamps its rows with the real time
  s.service.down = true;
  const Started seen = start_typing(s, {"j"});
  EXPECT_NE(seen.screen.find("Syncing…"), std::string::npos) << seen.screen;
  EXPECT_TRUE(s.shows(" OFFLINE  showing 3 cached ideas (last synced: just now)")) << s.text();
  EXPECT_EQ(s.row(29), wide_footer(KeyScope::List, /*offline=*/true) + "Last synced just now");
  EXPECT_NE(s.highlighted().value_or("").find("Cached 3"), std::string::npos) << "the move stands\n"
                                                                              << s.text();
  // d does nothing offline, and a held one neither.
  s.press("d");
  EXPECT_EQ(s.service.requests, std::vector<std::string>{"GET /ideas"});
}

TEST(CachedStart, EscGivesUpQuitAndControlCLeave) {
  struct Case {
    const char* key;
    bool leaves;
  };
  for (const Case& c : {Case{"\x1b", false}, Case{"q", true}, Case{"\x03", true}}) {
    SCOPED_TRACE(c.key[0] == 'q' ? "q" : c.key[0] == 3 ? "Control-c" : "Esc");
    AppSession t;
    prepare(t);
    t.service.answer_when = [] { return false; };
    t.screen.type(c.key).idle();
    t.start();
    EXPECT_EQ(t.left.has_value(), c.leaves);
    if (!c.leaves) {
      EXPECT_EQ(t.status(), "Cancelled — showing cached data") << t.row(29);
    }
  }
}

}  // namespace
}  // namespace tarrydex::tui
