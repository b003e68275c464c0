// `u`: the idea whose done state this session last changed is toggled
// again, wherever it now is, from the list or the detail view; a toggle
// that is given up is read back as with `d`; with nothing to undo, nothing
// is sent.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "unit/tui/app_session.hpp"
#include "unit/tui/fixtures.hpp"

namespace tarrydex::tui {
namespace {

using namespace testing;

const std::string kBlog = "a1b2c3d4-2222-4bbb-8bbb-000000000002";

int posts(const AppSession& s) {
  int n = 0;
  for (const std::string& r : s.service.requests) n += r.starts_with("POST ") ? 1 : 0;
  return n;
}

TEST(Undo, TogglesTheLastToggledIdeaWhereverItIsAndAgainRedoes) {
  AppSession s;
  s.service.ideas = seed_ideas();
  s.start();
  s.press("j");
  ASSERT_NE(s.highlighted().value_or("").find("Straßenfest-Blog"), std::string::npos) << s.text();
  s.press("d");
  ASSERT_TRUE(s.shows("│ Open (1) │ │ Done (2) │")) << s.text();

  // Elsewhere by now: another order, the other tab, another row selected.
  s.press("s");
  s.press("2");
  s.press("j");
  s.press("u");
  EXPECT_EQ(s.status(), "☐ Unmarked") << s.row(29);
  EXPECT_TRUE(s.shows("│ Open (2) │ │ Done (1) │")) << s.text();
  EXPECT_FALSE(s.service.ideas[1].is_done());

  // From the detail view of another idea, which keeps showing it.
  s.press("1");
  s.press("g");
  s.press("\r");
  ASSERT_EQ(s.row(0), " Rain barrel");
  s.press("u");
  EXPECT_EQ(s.row(0), " Rain barrel");
  EXPECT_EQ(s.status(), "✓ Marked as done") << s.row(29);
  EXPECT_TRUE(s.service.ideas[1].is_done());
  EXPECT_EQ(s.service.count("POST /ideas/" + kBlog + "/complete"), 3);
  EXPECT_EQ(posts(s), 3) << "no other idea was touched";
}

TEST(Undo, NothingToUndoSendsNothing) {
  struct Case {
    const char* name;
    std::function<void(AppSession&)> before;  // after the first fetch, before `u`
    const char* status;                       // the footer's status afterwards ("" none)
    int posts;                                // toggles sent in all
  };
  const Case cases[] = {
      {"nothing toggled yet", nullptr, "Nothing to undo", 0},
      {"a failed toggle is not one to undo",
       [](AppSession& s) {
         s.service.down = true;
         s.press("d");
       },
       "Nothing to undo", 1},
      {"the idea is gone from the list",
       [](AppSession& s) {
         s.press("jd");
         s.service.ideas.erase(s.service.ideas.begin() + 1);
         s.press("r");
       },
       "Cannot undo — idea no longer listed", 1},
      // Offline, like `d`, `u` does nothing at all.
      {"offline",
       [](AppSession& s) {
         s.press("jd");
         s.service.down = true;
         s.press("r");
       },
       "Could not connect — still offline", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppSession s;
    s.service.ideas = seed_ideas();
    s.start();
    if (c.before) c.before(s);
    const std::size_t requests = s.service.requests.size();
    s.press("u");
    EXPECT_EQ(s.service.requests.size(), requests) << "nothing sent";
    EXPECT_EQ(s.status(), std::string(c.status)) << s.row(29);
    EXPECT_EQ(posts(s), c.posts);
  }
}

TEST(Undo, AGivenUpUndoIsReadBackLikeAGivenUpToggle) {
  AppSession s;
  s.service.ideas = seed_ideas();
  s.start();
  s.press("jd");
  ASSERT_TRUE(s.service.ideas[1].is_done());
  s.service.stalls = 1;
  s.service.stall_after_applying = true;
  s.screen.type("u").type("\x1b").idle();
  ASSERT_TRUE(s.resume());
  EXPECT_EQ(s.service.requests.back(), "GET /ideas/" + kBlog) << "read back";
  EXPECT_FALSE(s.service.ideas[1].is_done());
  EXPECT_EQ(s.status(), "☐ Unmarked") << s.row(29);
  EXPECT_TRUE(s.shows("│ Open (2) │ │ Done (1) │")) << s.text();
}

}  // namespace
}  // namespace tarrydex::tui
