// The actions behind the keys, against a scripted service and a real cache
// in a temporary cache home.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "support/idea_service.hpp"
#include "unit/tui/fixtures.hpp"

namespace tarrydex::tui {
namespace {

using namespace testing;
using tarrydex::testing::IdeaService;

// GoogleTest builds a new fixture object for each test, so scripted answers and cached rows don't
// carry over from one test to the next.
class ActionsTest : public ::testing::Test {
 protected:
  // Every service and App in a test is built from this context. They are locals of the test body,
  // so they are gone before it is destroyed.
  tarrydex::testing::TestContext t_;
};

// Leaving out `completed` gives an open idea; a timestamp there makes it a done one.
Idea dated(std::string uuid, std::string created, std::optional<std::string> completed = std::nullopt) {
  Idea idea = make_idea(std::move(uuid), {.content = "content", .completed_at = std::move(completed)});
  idea.set_created_at(std::move(created));
  return idea;
}

// The service lists "old" first, so finding "new" at index 0 shows that the fetch sorted by the
// App's order and did not keep the order of the answer.
TEST_F(ActionsTest, FetchSuccessStoresSortsAndCounts) {
  IdeaService service(t_);
  service.answer(
      "GET /ideas", 200,
      data_of(std::vector<Idea>{dated("old", "2025-01-01T00:00:00Z"), dated("new", "2025-02-01T00:00:00Z")}));
  App app = make_app(t_);
  app.sort_order = domain::SortOrder::Newest;
  // Stale state is planted here and just below, so that each reset checked after the fetch is a
  // real change.
  app.selected = {Cursor(1), Cursor(3)};
  app.offline = true;
  app.session_expired = true;
  app.last_synced = "1 hour ago";
  app.fetch_ideas();
  ASSERT_EQ(app.ideas.size(), 2u);
  EXPECT_EQ(app.ideas[0].uuid(), "new");
  EXPECT_EQ(app.status_message, "2 ideas loaded");
  EXPECT_FALSE(app.offline);
  EXPECT_FALSE(app.session_expired);
  EXPECT_FALSE(app.last_synced);
  EXPECT_EQ(app.selected[0].at(), 0u);
  // Both fetched ideas are open, so the Done tab is empty; its cursor goes from 3 to 0 all the
  // same.
  EXPECT_EQ(app.selected[1].at(), 0u);
  EXPECT_EQ(app.source.cache()->get_all_ideas()->size(), 2u);
  EXPECT_EQ(app.source.cache()->last_synced_age_text(), "just now");
}

// One App is taken through the states in turn: no rows to fall back on, first fallback, repeated
// failure, expired session, recovery. Each step starts from the flags the one before it left, so
// the order matters.
TEST_F(ActionsTest, FetchFailuresFallBackToTheCacheWithTheirStatusTexts) {
  IdeaService service(t_);
  service.answer("GET /ideas", 500, "{}");
  {
    App no_cache = make_app(t_, /*with_cache=*/false);
    no_cache.fetch_ideas();
    EXPECT_EQ(no_cache.status_message, "Failed to fetch ideas");
    EXPECT_FALSE(no_cache.offline);
  }
  App app = make_app(t_);
  app.fetch_ideas();  // empty cache: nothing to fall back to
  EXPECT_EQ(app.status_message, "Failed to fetch ideas");
  EXPECT_FALSE(app.offline);
  EXPECT_TRUE(app.ideas.empty());

  // The rows go straight into the cache, since no fetch has succeeded yet that could have stored
  // them.
  ASSERT_TRUE(app.source.cache()
                  ->upsert_ideas({dated("a", "2025-01-01T00:00:00Z"), dated("b", "2025-02-01T00:00:00Z")})
                  .ok());
  app.selected = {Cursor(1), Cursor(0)};
  app.fetch_ideas();  // first fallback: quiet
  EXPECT_TRUE(app.offline);
  EXPECT_FALSE(app.session_expired);
  // The earlier "Failed to fetch ideas" has to be cleared as well; the offline flag now carries
  // the news.
  EXPECT_FALSE(app.status_message);
  EXPECT_EQ(app.ideas.size(), 2u);
  EXPECT_TRUE(app.last_synced.has_value());
  EXPECT_EQ(app.selected[0].at(), 1u);  // not reset by a fallback

  // The same failure again, but the App is already offline, so this time a status tells the user
  // that the retry did nothing.
  app.fetch_ideas();
  EXPECT_EQ(app.status_message, "Could not connect — still offline");

  // With cached rows at hand a 401 sets both flags, and the login hint takes the place of the
  // connection message.
  service.answer("GET /ideas", 401, "{\"message\":\"Unauthenticated.\"}");
  app.fetch_ideas();
  EXPECT_TRUE(app.session_expired);
  EXPECT_TRUE(app.offline);
  EXPECT_EQ(app.status_message, "Re-login required — run 'tarrydex login'");

  service.answer("GET /ideas", 200, data_of(std::vector<Idea>{dated("c", "2025-03-01T00:00:00Z")}));
  app.fetch_ideas();
  EXPECT_FALSE(app.session_expired);
  EXPECT_FALSE(app.offline);
  EXPECT_FALSE(app.last_synced);
  EXPECT_EQ(app.status_message, "1 ideas loaded");
}

// Offline means that cached rows are being shown. With none to show, a 401 still marks the session
// expired, but the status is the plain failure and not the login hint.
TEST_F(ActionsTest, UnauthorizedWithAnEmptyCacheIsExpiredButNotOffline) {
  IdeaService service(t_);
  service.answer("GET /ideas", 401, "{}");
  App app = make_app(t_);
  app.fetch_ideas();
  EXPECT_TRUE(app.session_expired);
  EXPECT_FALSE(app.offline);
  EXPECT_EQ(app.status_message, "Failed to fetch ideas");
}

TEST_F(ActionsTest, ToggleReplacesInPlaceClampsSelectionsAndReportsFailures) {
  IdeaService service(t_);
  App app = make_app(t_);
  app.ideas = {dated("x", "2025-01-01T00:00:00Z"), dated("y", "2025-01-02T00:00:00Z")};
  // Cursor 1 is the last of two open rows. Once y is done only row 0 is left, so the cursor must
  // be clamped from 1 to 0.
  app.selected = {Cursor(1), Cursor(0)};
  Idea done = app.ideas[1];
  done.set_completed_at("2025-03-03T00:00:00Z");
  service.answer("POST /ideas/y/complete", 200, data_one(done));
  app.view = View::detail(1);
  // The argument is an index into `ideas`, not a row of the current tab.
  app.toggle(1);
  EXPECT_EQ(app.ideas[1], done);
  EXPECT_EQ(app.selected[0].at(), 0u);  // one open idea left
  EXPECT_EQ(app.status_message, "✓ Marked as done");
  EXPECT_EQ(app.view, View::detail(1));
  // The ideas were assigned to the App directly, so y can only be in the cache because the toggle
  // wrote it there. The outer result is the read, the inner optional whether the idea was found.
  ASSERT_TRUE(app.source.cache()->get_idea("y")->has_value());
  EXPECT_TRUE((*app.source.cache()->get_idea("y"))->completed_at().has_value());

  // The same endpoint serves both directions; the idea that comes back decides which of the two
  // messages appears.
  Idea reopened = done;
  reopened.set_completed_at(std::nullopt);
  service.answer("POST /ideas/y/complete", 200, data_one(reopened));
  app.selected = {Cursor(0), Cursor(4)};
  app.toggle(1);
  EXPECT_EQ(app.selected[1].at(), 0u);  // no done idea left
  EXPECT_EQ(app.status_message, "☐ Unmarked");
  EXPECT_EQ(app.filtered(Tab::Open).size(), 2u);

  service.answer("POST /ideas/y/complete", 401, "{}");
  app.toggle(1);
  EXPECT_EQ(app.status_message, "Session expired — run 'tarrydex login'");
  // Unlike a fetch, a toggle that gets a 401 reports it in the status only and leaves the flag
  // alone.
  EXPECT_FALSE(app.session_expired);

  service.answer("POST /ideas/y/complete", 500, "boom");
  app.toggle(1);
  ASSERT_TRUE(app.status_message);
  // `rfind` with position 0 matches only at the start, so this is a prefix check that leaves the
  // rest of the error text open.
  EXPECT_EQ(app.status_message->rfind("Failed to toggle: Server error", 0), 0u) << *app.status_message;
  EXPECT_EQ(app.ideas[1], reopened);
}

// A queued toggle names its idea, not a row: when the list moves before
// the toggle runs, it still toggles the idea the key was typed at.
TEST_F(ActionsTest, AQueuedToggleFindsItsIdeaByUuid) {
  IdeaService service(t_);
  App app = make_app(t_);
  app.ideas = {dated("x", "2025-01-01T00:00:00Z"), dated("y", "2025-01-02T00:00:00Z")};
  app.handle_key(term::KeyEvent{term::KeyCode::Char, U'j', 0, term::KeyModifiers::None});
  app.handle_key(term::KeyEvent{term::KeyCode::Char, U'd', 0, term::KeyModifiers::None});
  // y moves from index 1 to 0 between the key and the run; a remembered index of 1 would now
  // toggle x.
  std::swap(app.ideas[0], app.ideas[1]);
  Idea done = app.ideas[0];
  done.set_completed_at("2025-03-03T00:00:00Z");
  service.answer("POST /ideas/y/complete", 200, data_one(done));
  EXPECT_TRUE(app.run_pending());
  EXPECT_EQ(app.ideas[0], done);
  EXPECT_FALSE(app.ideas[1].is_done());
  EXPECT_EQ(app.status_message, "✓ Marked as done");
  EXPECT_FALSE(app.pending);

  // Its idea gone from the list: dropped without a call.
  app.pending = Pending::toggle("gone");
  // Clears the message of the first toggle, so that a status seen below could only come from this
  // run.
  app.status_message.reset();
  // True means that something was pending, even though it was dropped.
  EXPECT_TRUE(app.run_pending());
  EXPECT_FALSE(app.status_message);
  EXPECT_FALSE(app.pending);
  EXPECT_FALSE(app.run_pending()) << "nothing left to run";
}

TEST_F(ActionsTest, SearchUsesTheServiceThenTheCache) {
  IdeaService service(t_);
  service.answer("GET /ideas/search", 200, data_of(std::vector<Idea>{dated("hit", "2025-01-01T00:00:00Z")}));
  App app = make_app(t_);
  // This idea matches the query too, so the single "hit" below shows that cached matches are not
  // mixed into an answer from the service.
  ASSERT_TRUE(
      app.source.cache()->upsert_ideas({make_idea("cached-garden", {.content = "garden plans"})}).ok());
  app.search_query = "garden";
  app.search_selected = Cursor(3);
  app.run_search();
  ASSERT_EQ(app.search_results.size(), 1u);
  EXPECT_EQ(app.search_results[0].uuid(), "hit");
  EXPECT_EQ(app.search_selected.at(), 0u);
  EXPECT_FALSE(app.offline);

  service.answer("GET /ideas/search", 500, "down");
  app.search_selected = Cursor(2);
  app.run_search();
  ASSERT_EQ(app.search_results.size(), 1u);
  EXPECT_EQ(app.search_results[0].uuid(), "cached-garden");
  EXPECT_EQ(app.search_selected.at(), 0u);
  EXPECT_TRUE(app.offline);
  EXPECT_FALSE(app.status_message);

  // The 500 still stands, and without a cache the failure is reported instead of being covered by
  // cached matches.
  App no_cache = make_app(t_, /*with_cache=*/false);
  no_cache.search_query = "garden";
  no_cache.run_search();
  EXPECT_TRUE(no_cache.search_results.empty());
  EXPECT_EQ(no_cache.status_message, "Search failed");
}

}  // namespace
}  // namespace tarrydex::tui
