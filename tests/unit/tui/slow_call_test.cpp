// A call that waits for the service, driven from the keyboard: the loading
// screen before the first fetch; Esc gives a call up, which then fails and
// falls back like any failed call, except a toggle, whose outcome is read
// back; q and Control-c give it up and leave; other keys typed meanwhile
// act at once, on the screen as it is. The stalled service holds the
// transfer until it is given up, as a real stalled transfer does.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tui/views/banner.hpp"
#include "unit/tui/app_session.hpp"
#include "unit/tui/fixtures.hpp"

namespace tarrydex::tui {
namespace {

using namespace testing;

std::vector<Idea> two_cached_ideas() {
  Idea first = make_idea("cafe0001-0000-4000-8000-000000000001", {.content = "Cached first (content)"});
  first.set_summary_title("Cached first");
  Idea second = make_idea("cafe0002-0000-4000-8000-000000000002", {.content = "Cached second (content)"});
  second.set_summary_title("Cached second");
  return {first, second};
}

TEST(SlowCall, TheLoadingScreenIsUpWhileTheFirstFetchWaits) {
  AppSession s;
  s.service.ideas = seed_ideas();
  std::vector<std::string> during;
  s.service.on_request = [&](const std::string&) { during.push_back(s.text()); };
  s.start();
  ASSERT_EQ(during.size(), 1u);
  std::string banner(views::kBanner[0]);
  banner.erase(banner.find_last_not_of(' ') + 1);
  EXPECT_TRUE(during[0].starts_with(banner + "\n")) << during[0];
  EXPECT_NE(during[0].find("  Loading…  " + footer_row(KeyScope::Waiting)), std::string::npos) << during[0];
  EXPECT_EQ(during[0].find("Open ("), std::string::npos) << "no list before there are ideas";
  EXPECT_TRUE(s.shows("3 ideas loaded")) << s.text();
  EXPECT_FALSE(s.shows("Loading…"));
}

TEST(SlowCall, EscAbandonsTheCallAndTheFallbackSaysItWasCancelled) {
  struct Case {
    const char* name;
    bool cached_start;  // the cache holds ideas before the first fetch
    bool first_fetch_stalls;
    std::function<void(AppSession&)> then;  // types the key that starts the stalled call
    const char* status;
    bool offline;
  };
  const Case cases[] = {
      {"first fetch, cached ideas", true, true, nullptr, "Cancelled — showing cached data", true},
      {"first fetch, no cached ideas", false, true, nullptr, "Cancelled", false},
      {"refresh", false, false, [](AppSession& s) { s.screen.type("r"); }, "Cancelled — showing cached data",
       true},
      // Not carried out before it stalled: the read-back finds it unchanged.
      {"toggle", false, false, [](AppSession& s) { s.screen.type("d"); }, "Toggle cancelled — still open",
       false},
      {"search", false, false,
       [](AppSession& s) {
         s.press("/");
         s.press("rain");
         s.screen.type("\r");
       },
       "Cancelled — showing cached results", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppSession s;
    s.service.ideas = seed_ideas();
    if (c.cached_start) {
      ASSERT_TRUE(s.session.source.cache()->upsert_ideas(two_cached_ideas()).ok());
    }
    if (c.first_fetch_stalls) {
      s.service.stalls = 1;
      s.screen.type("\x1b").idle();
      s.start();
    } else {
      s.start();
      ASSERT_TRUE(s.shows("3 ideas loaded")) << s.text();
      s.service.stalls = 1;
      c.then(s);
      s.screen.type("\x1b").idle();
      ASSERT_TRUE(s.resume());
    }
    EXPECT_EQ(s.service.stalls, 0) << "the call did stall";
    if (s.app.view.kind == View::Kind::Search) {
      EXPECT_TRUE(s.shows("Rain barrel")) << "the cache's results\n" << s.text();
      s.press("\x1b");
    }
    EXPECT_EQ(s.status(), std::string(c.status)) << s.row(29);
    EXPECT_EQ(s.shows(" OFFLINE "), c.offline) << s.text();
    if (c.cached_start) {
      EXPECT_TRUE(s.shows("Cached first")) << s.text();
    }
    if (std::string(c.name) == "toggle") {
      EXPECT_TRUE(s.shows("│ Open (2) │ │ Done (1) │")) << s.text();
    }
    EXPECT_FALSE(s.press("q"));
    EXPECT_EQ(s.left, false);
  }
}

TEST(SlowCall, KeysTypedWhileACallWaitsAreHandledAfterItInOrder) {
  AppSession s;
  s.service.ideas = seed_ideas();
  s.start();
  s.service.stalls = 1;
  s.screen.type("r").idle().type("/").type("a").idle().type("b").type("\x1b").idle();
  ASSERT_TRUE(s.resume());
  EXPECT_EQ(s.service.stalls, 0);
  EXPECT_EQ(s.row(0), " Search: ab_") << s.text();
  EXPECT_EQ(s.service.count("GET /ideas"), 2) << "the first fetch and the abandoned refresh only";
  s.press("\x1b");
  EXPECT_TRUE(s.shows("Cancelled — showing cached data")) << s.text();
}

TEST(SlowCall, QAndControlCAbandonTheCallAndLeave) {
  for (const bool first_fetch : {true, false}) {
    for (const char* key : {"q", "\x03"}) {
      SCOPED_TRACE(std::string(first_fetch ? "first fetch, " : "refresh, ") +
                   (key[0] == 'q' ? "q" : "Control-c"));
      AppSession s;
      s.service.ideas = seed_ideas();
      if (first_fetch) {
        s.service.stalls = 1;
      } else {
        s.start();
        s.service.stalls = 1;
        s.screen.type("r");
      }
      s.screen.idle().type(key).type("j");
      if (first_fetch) {
        s.start();
      } else {
        s.resume();
      }
      EXPECT_EQ(s.service.stalls, 0);
      EXPECT_EQ(s.left, false) << "left, without a login";
      EXPECT_FALSE(s.screen.script_done()) << "the key after it is never read";
    }
  }
}

const std::string kRain = "a1b2c3d4-1111-4aaa-8aaa-000000000001";

// The list row of the idea whose uuid starts with `prefix`.
std::string row_with(const AppSession& s, const std::string& prefix) {
  const int y = s.row_of(prefix.substr(0, 8) + "  ");
  return y < 0 ? "" : s.row(static_cast<std::uint16_t>(y));
}

TEST(SlowCall, AGivenUpToggleIsReadBack) {
  struct Case {
    const char* name;
    bool applied;           // the service flipped the idea before the call stalled
    bool read_back_down;    // the read-back cannot reach the service
    bool read_back_stalls;  // the read-back stalls too, and is given up
    const char* status;
    const char* tabs;
  };
  const Case cases[] = {
      {"applied, read back", true, false, false, "✓ Marked as done", "│ Open (1) │ │ Done (2) │"},
      {"not applied, read back", false, false, false, "Toggle cancelled — still open",
       "│ Open (2) │ │ Done (1) │"},
      {"applied, read-back fails", true, true, false, "Could not read the idea back — state unknown",
       "│ Open (2) │ │ Done (1) │"},
      {"applied, read-back given up", true, false, true, "Could not read the idea back — state unknown",
       "│ Open (2) │ │ Done (1) │"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppSession s;
    s.service.ideas = seed_ideas();
    s.start();
    ASSERT_NE(s.highlighted().value_or("").find("Rain barrel"), std::string::npos) << s.text();
    std::string footer_during_read_back, row_during_read_back;
    s.service.on_request = [&](const std::string& request) {
      if (request != "GET /ideas/" + kRain) return;
      footer_during_read_back = s.status();
      row_during_read_back = row_with(s, kRain);
      s.service.down = c.read_back_down;
    };
    s.service.stalls = c.read_back_stalls ? 2 : 1;
    s.service.stall_after_applying = c.applied;
    s.screen.type("d").type("\x1b");
    if (c.read_back_stalls) {
      // That read-back is never answered: the screen as it waits for it.
      s.screen.idle()
          .then([&] {
            footer_during_read_back = s.status();
            row_during_read_back = row_with(s, kRain);
          })
          .type("\x1b");
    }
    s.screen.idle();
    ASSERT_TRUE(s.resume());

    const std::vector<std::string> tail(s.service.requests.end() - 2, s.service.requests.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"POST /ideas/" + kRain + "/complete", "GET /ideas/" + kRain}));
    // While it is read back, the screen claims no state.
    EXPECT_EQ(footer_during_read_back, "Toggle cancelled — state unknown, refreshing");
    EXPECT_NE(row_during_read_back.find("unknown"), std::string::npos) << row_during_read_back;

    EXPECT_EQ(s.status(), std::string(c.status)) << s.row(29);
    EXPECT_TRUE(s.shows(c.tabs)) << s.text();
    const bool known = !c.read_back_down && !c.read_back_stalls;
    const bool done_on_service = s.service.ideas[0].is_done();
    EXPECT_EQ(done_on_service, c.applied);
    auto cached = s.session.source.cache()->get_idea(kRain);
    ASSERT_TRUE(cached.ok() && cached->has_value());
    if (known) {
      // The screen and the cache hold what the service does.
      EXPECT_EQ((*cached)->is_done(), done_on_service);
      s.press(done_on_service ? "2" : "1");
      EXPECT_NE(row_with(s, kRain).find(done_on_service ? "done" : "refined"), std::string::npos) << s.text();
      EXPECT_FALSE(s.shows("unknown")) << s.text();
      continue;
    }
    // Unknown stays unknown, after the status is gone and in the detail view,
    // until the service is heard from again.
    s.press("1");
    EXPECT_NE(row_with(s, kRain).find("unknown"), std::string::npos) << s.text();
    s.press("\r");
    s.press("jjjjjjjj");  // down to the metadata
    EXPECT_TRUE(s.shows("Completed: unknown")) << s.text();
    s.press("\x1b");
    s.service.down = false;
    s.press("r");
    EXPECT_TRUE(s.shows("3 ideas loaded")) << s.text();
    EXPECT_FALSE(s.shows("unknown")) << s.text();
    EXPECT_TRUE(s.shows("│ Open (1) │ │ Done (2) │")) << s.text();
  }
}

// Five open ideas, oldest first under the Oldest order: held0001 ... held0005.
std::vector<Idea> five_ideas() {
  std::vector<Idea> out;
  for (int i = 1; i <= 5; ++i) {
    Idea idea = make_idea(fmt::format("held{:04}-0000-4000-8000-000000000000", i),
                          {.content = fmt::format("idea {}", i)});
    idea.set_created_at(fmt::format("2025-01-0{}T00:00:00Z", i));
    out.push_back(idea);
  }
  return out;
}

// Keys typed while a call is in flight act at once, on the list as the
// screen shows it; the answer then keeps the selection on the same idea.
TEST(SlowCall, KeysTypedDuringACallActAtOnceOnTheScreenAsItIs) {
  struct Case {
    const char* name;
    std::function<void(std::vector<Idea>&)> meanwhile;  // what changes on the service first
    const char* start;                                  // the key that starts the slow call
    const char* typed;                                  // keys typed while it is in flight
    const char* highlighted;                            // the selected row afterwards
    std::vector<std::string> toggled;                   // the uuids posted, in order
    const char* status;
  };
  const auto add_oldest = [](std::vector<Idea>& ideas) {
    Idea older = make_idea("held0000-0000-4000-8000-000000000000", {.content = "idea 0"});
    older.set_created_at("2024-12-31T00:00:00Z");
    ideas.insert(ideas.begin(), older);
  };
  const auto drop_fourth = [](std::vector<Idea>& ideas) { ideas.erase(ideas.begin() + 3); };
  const Case cases[] = {
      // j moves on at once and d marks the idea now selected; once done, it
      // leaves the tab, so the row above is selected.
      {"refresh, same list", nullptr, "r", "jd", "held0004", {"held0005"}, "✓ Marked as done"},
      // A new idea above: the selection follows its idea.
      {"refresh, an idea added above", add_oldest, "r", "", "held0004", {}, "6 ideas loaded"},
      {"refresh, the selected idea gone", drop_fourth, "r", "", "held0001", {}, "4 ideas loaded"},
      // d d: the second d is not sent while the first is on its way, where it
      // could undo the first unseen.
      {"toggle, then d", nullptr, "d", "d", "held0005", {"held0004"}, "✓ Marked as done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppSession s;
    s.service.ideas = five_ideas();
    s.app.sort_order = domain::SortOrder::Oldest;
    s.start();
    s.press("jjj");
    ASSERT_NE(s.highlighted().value_or("").find("held0004"), std::string::npos) << s.text();
    if (c.meanwhile) c.meanwhile(s.service.ideas);
    s.service.requests.clear();
    bool answer = false;
    s.service.answer_when = [&answer] { return answer; };
    std::vector<std::string> status_while_waiting;
    s.screen.type(c.start);
    for (const char* k = c.typed; *k != '\0'; ++k) s.screen.type(std::string(1, *k));
    s.screen.then([&] {
      status_while_waiting.push_back(s.status());
      answer = true;
    });
    s.screen.idle();
    ASSERT_TRUE(s.resume());
    s.service.answer_when = nullptr;
    ASSERT_EQ(status_while_waiting.size(), 1u);
    if (std::string(c.name) == "toggle, then d") {
      EXPECT_EQ(status_while_waiting[0], "Still waiting for this idea's last change");
    }

    EXPECT_NE(s.highlighted().value_or("").find(c.highlighted), std::string::npos) << s.text();
    std::vector<std::string> posted;
    for (const std::string& r : s.service.requests) {
      if (r.starts_with("POST /ideas/")) posted.push_back(r.substr(12, 8));
    }
    EXPECT_EQ(posted, c.toggled);
    EXPECT_EQ(s.status(), std::string(c.status)) << s.row(29);
    EXPECT_TRUE(s.app.calls.empty());
  }
}

}  // namespace
}  // namespace tarrydex::tui
