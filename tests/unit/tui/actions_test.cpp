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

// Each test scripts answers in an IdeaService by method and path, then builds a Running on the
// same context and checks the App and the cache after an action has run. A later answer for the
// same method and path takes the place of the earlier one, so one test can lead the App from a
// failure to a recovery. The App's state carries over from call to call, which makes the order of
// the calls inside a test part of what it checks.
class ActionsTest : public ::testing::Test {
 protected:
  tarrydex::testing::TestContext t_;
};

// Builds an idea whose content is fixed, so that two of them differ only in uuid, creation time
// and completion. Without `completed` the idea is open.
Idea dated(std::string uuid, std::string created, std::optional<std::string> completed = std::nullopt) {
  Idea idea = make_idea(std::move(uuid), {.content = "content", .completed_at = std::move(completed)});
  idea.set_created_at(std::move(created));
  return idea;
}

TEST_F(ActionsTest, FetchSuccessStoresSortsAndCounts) {
  IdeaService service(t_);
  service.answer(
      "GET /ideas", 200,
      data_of(std::vector<Idea>{dated("old", "2025-01-01T00:00:00Z"), dated("new", "2025-02-01T00:00:00Z")}));
  Running r(t_);
  App& app = r.app;
  app.sort_order = domain::SortOrder::Newest;
  // Stale values are set before the call: cursors off the first row, both flags on and an old sync
  // text. The checks below then show that a successful fetch resets each of them.
  app.selected = {Cursor(1), Cursor(3)};
  app.offline = true;
  app.session_expired = true;
  app.last_synced = "1 hour ago";
  r.call(CallKind::Fetch);
  ASSERT_EQ(app.ideas.size(), 2u);
  // The service answered "old" first; sorting by Newest puts the February idea ahead of the
  // January one.
  EXPECT_EQ(app.ideas[0].uuid(), "new");
  EXPECT_EQ(app.status_message, "2 ideas loaded");
  EXPECT_FALSE(app.offline);
  EXPECT_FALSE(app.session_expired);
  EXPECT_FALSE(app.last_synced);
  EXPECT_EQ(app.selected[0].at(), 0u);
  EXPECT_EQ(app.selected[1].at(), 0u);
  EXPECT_EQ(r.session.source.cache()->get_all_ideas()->size(), 2u);
  EXPECT_EQ(r.session.source.cache()->last_synced_age_text(), "just now");
}

TEST_F(ActionsTest, FetchFailuresFallBackToTheCacheWithTheirStatusTexts) {
  IdeaService service(t_);
  service.answer("GET /ideas", 500, "{}");
  {
    Running no_cache(t_, /*with_cache=*/false);
    no_cache.call(CallKind::Fetch);
    EXPECT_EQ(no_cache.app.status_message, "Failed to fetch ideas");
    EXPECT_FALSE(no_cache.app.offline);
  }
  Running r(t_);
  App& app = r.app;
  r.call(CallKind::Fetch);  // empty cache: nothing to fall back to
  EXPECT_EQ(app.status_message, "Failed to fetch ideas");
  EXPECT_FALSE(app.offline);
  EXPECT_TRUE(app.ideas.empty());

  // This goes to the cache only. app.ideas stays empty until the next failed fetch loads both
  // ideas from there.
  ASSERT_TRUE(r.session.source.cache()
                  ->upsert_ideas({dated("a", "2025-01-01T00:00:00Z"), dated("b", "2025-02-01T00:00:00Z")})
                  .ok());
  app.selected = {Cursor(1), Cursor(0)};
  r.call(CallKind::Fetch);  // first fallback: quiet
  EXPECT_TRUE(app.offline);
  EXPECT_FALSE(app.session_expired);
  EXPECT_FALSE(app.status_message);
  EXPECT_EQ(app.ideas.size(), 2u);
  EXPECT_TRUE(app.last_synced.has_value());
  EXPECT_EQ(app.selected[0].at(), 1u);  // not reset by a fallback

  // The same failure gets a text this time because the previous call already left the App offline.
  r.call(CallKind::Fetch);
  EXPECT_EQ(app.status_message, "Could not connect — still offline");

  // A 401 still falls back to the cached ideas, so both flags end up set, and the login text wins
  // over the "still offline" one.
  service.answer("GET /ideas", 401, "{\"message\":\"Unauthenticated.\"}");
  r.call(CallKind::Fetch);
  EXPECT_TRUE(app.session_expired);
  EXPECT_TRUE(app.offline);
  EXPECT_EQ(app.status_message, "Re-login required — run 'tarrydex login'");

  service.answer("GET /ideas", 200, data_of(std::vector<Idea>{dated("c", "2025-03-01T00:00:00Z")}));
  r.call(CallKind::Fetch);
  EXPECT_FALSE(app.session_expired);
  EXPECT_FALSE(app.offline);
  EXPECT_FALSE(app.last_synced);
  EXPECT_EQ(app.status_message, "1 ideas loaded");
}

TEST_F(ActionsTest, UnauthorizedWithAnEmptyCacheIsExpiredButNotOffline) {
  IdeaService service(t_);
  // The expiry is noted even with nothing cached, but offline stays false because no cached ideas
  // could be shown in place of the answer.
  service.answer("GET /ideas", 401, "{}");
  Running r(t_);
  App& app = r.app;
  r.call(CallKind::Fetch);
  EXPECT_TRUE(app.session_expired);
  EXPECT_FALSE(app.offline);
  EXPECT_EQ(app.status_message, "Failed to fetch ideas");
}

TEST_F(ActionsTest, ToggleReplacesInPlaceClampsSelectionsAndReportsFailures) {
  IdeaService service(t_);
  Running r(t_);
  App& app = r.app;
  app.ideas = {dated("x", "2025-01-01T00:00:00Z"), dated("y", "2025-01-02T00:00:00Z")};
  // The first cursor belongs to the open ideas, the second to the done ones. Completing y shrinks
  // the open list from two to one, so cursor 1 has to drop to 0.
  app.selected = {Cursor(1), Cursor(0)};
  Idea done = app.ideas[1];
  done.set_completed_at("2025-03-03T00:00:00Z");
  service.answer("POST /ideas/y/complete", 200, data_one(done));
  app.view = View::detail(1);
  r.call(CallKind::Toggle, std::string(app.ideas[1].uuid()));
  EXPECT_EQ(app.ideas[1], done);
  EXPECT_EQ(app.selected[0].at(), 0u);  // one open idea left
  EXPECT_EQ(app.status_message, "✓ Marked as done");
  EXPECT_EQ(app.view, View::detail(1));
  ASSERT_TRUE(r.session.source.cache()->get_idea("y")->has_value());
  EXPECT_TRUE((*r.session.source.cache()->get_idea("y"))->completed_at().has_value());

  Idea reopened = done;
  reopened.set_completed_at(std::nullopt);
  service.answer("POST /ideas/y/complete", 200, data_one(reopened));
  // Reopening y empties the done list; a cursor of 4 must become 0 there, although no row 0
  // exists.
  app.selected = {Cursor(0), Cursor(4)};
  r.call(CallKind::Toggle, std::string(app.ideas[1].uuid()));
  EXPECT_EQ(app.selected[1].at(), 0u);  // no done idea left
  EXPECT_EQ(app.status_message, "☐ Unmarked");
  EXPECT_EQ(app.filtered(Tab::Open).size(), 2u);

  // Unlike a fetch, a toggle refused with 401 only reports the expiry and leaves session_expired
  // alone.
  service.answer("POST /ideas/y/complete", 401, "{}");
  r.call(CallKind::Toggle, std::string(app.ideas[1].uuid()));
  EXPECT_EQ(app.status_message, "Session expired — run 'tarrydex login'");
  EXPECT_FALSE(app.session_expired);

  service.answer("POST /ideas/y/complete", 500, "boom");
  r.call(CallKind::Toggle, std::string(app.ideas[1].uuid()));
  ASSERT_TRUE(app.status_message);
  // rfind from position 0 tests for a prefix, so the rest of the error text may vary. The idea
  // keeps its last successful state.
  EXPECT_EQ(app.status_message->rfind("Failed to toggle: Server error", 0), 0u) << *app.status_message;
  EXPECT_EQ(app.ideas[1], reopened);
}

// A toggle names its idea, not a row: when the list moves while the call
// is in flight, its answer still lands on the idea the key was typed at.
TEST_F(ActionsTest, AToggleInFlightFindsItsIdeaByUuid) {
  IdeaService service(t_);
  Running r(t_);
  App& app = r.app;
  app.ideas = {dated("x", "2025-01-01T00:00:00Z"), dated("y", "2025-01-02T00:00:00Z")};
  bool answer = false;
  // While this returns false the answer is held back, so the keys below return with the toggle
  // still pending in app.calls.
  service.answer_when = [&answer] { return answer; };
  r.key(term::KeyEvent{term::KeyCode::Char, U'j', 0, term::KeyModifiers::None});
  r.key(term::KeyEvent{term::KeyCode::Char, U'd', 0, term::KeyModifiers::None});
  service.answer_when = nullptr;
  ASSERT_EQ(app.calls.size(), 1u) << "the toggle is in flight";
  // y moves from index 1 to 0. An answer applied to the remembered index 1 would overwrite x.
  std::swap(app.ideas[0], app.ideas[1]);
  Idea done = app.ideas[0];
  done.set_completed_at("2025-03-03T00:00:00Z");
  service.answer("POST /ideas/y/complete", 200, data_one(done));
  answer = true;
  r.settle();
  EXPECT_EQ(app.ideas[0], done);
  EXPECT_FALSE(app.ideas[1].is_done());
  EXPECT_EQ(app.status_message, "✓ Marked as done");
  EXPECT_TRUE(app.calls.empty());
}

TEST_F(ActionsTest, SearchUsesTheServiceThenTheCache) {
  IdeaService service(t_);
  service.answer("GET /ideas/search", 200, data_of(std::vector<Idea>{dated("hit", "2025-01-01T00:00:00Z")}));
  Running r(t_);
  App& app = r.app;
  // The cached idea has another uuid than the service's hit, so the result tells which of the two
  // sources supplied it.
  ASSERT_TRUE(
      r.session.source.cache()->upsert_ideas({make_idea("cached-garden", {.content = "garden plans"})}).ok());
  app.search_query = "garden";
  app.search_selected = Cursor(3);
  r.call(CallKind::Search, app.search_query);
  ASSERT_EQ(app.search_results.size(), 1u);
  EXPECT_EQ(app.search_results[0].uuid(), "hit");
  EXPECT_EQ(app.search_selected.at(), 0u);
  EXPECT_FALSE(app.offline);

  service.answer("GET /ideas/search", 500, "down");
  app.search_selected = Cursor(2);
  r.call(CallKind::Search, app.search_query);
  ASSERT_EQ(app.search_results.size(), 1u);
  EXPECT_EQ(app.search_results[0].uuid(), "cached-garden");
  EXPECT_EQ(app.search_selected.at(), 0u);
  EXPECT_TRUE(app.offline);
  EXPECT_FALSE(app.status_message);

  // The 500 answer is still in force on the shared context; with no cache to search, the failure
  // reaches the status line.
  Running no_cache(t_, /*with_cache=*/false);
  no_cache.app.search_query = "garden";
  no_cache.call(CallKind::Search, "garden");
  EXPECT_TRUE(no_cache.app.search_results.empty());
  EXPECT_EQ(no_cache.app.status_message, "Search failed");
}

}  // namespace
}  // namespace tarrydex::tui
