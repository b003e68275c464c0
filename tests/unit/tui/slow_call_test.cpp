// A call that waits for the service, driven from the keyboard: the loading
// screen before the first fetch; Esc abandons a call, which then fails and
// falls back like any failed call; q and Control-c abandon it and leave;
// other keys typed meanwhile are handled afterwards, in order. The stalled
// service asks the call's keep_going until it says stop, as a real stalled
// transfer does; each question reads what the scripted terminal has typed.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tui/views/banner.hpp"
#include "unit/tui/app_session.hpp"
#include "unit/tui/fixtures.hpp"

namespace tarrydex::tui {
namespace {

using namespace testing;

std::vector<Idea> two_cached_ideas() {
  Idea first = make_idea("cafe0001-0000-4000-8000-000000000001", "Cached first (content)");
  first.set_summary_title("Cached first");
  Idea second = make_idea("cafe0002-0000-4000-8000-000000000002", "Cached second (content)");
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
  EXPECT_NE(during[0].find("  Loading…   Esc:cancel  q:quit"), std::string::npos) << during[0];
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
      {"toggle", false, false, [](AppSession& s) { s.screen.type("d"); }, "Failed to toggle: cancelled",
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
      ASSERT_TRUE(s.app.source.cache()->upsert_ideas(two_cached_ideas()).ok());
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
    EXPECT_TRUE(s.row(29).ends_with("q:quit " + std::string(c.status))) << s.row(29);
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

}  // namespace
}  // namespace tarrydex::tui
