// The update function alone: keys, answers and resizes in, the state and
// the effects out. No session, no transport, no clock but the one set in
// the state: what happens when answers cross keys is a sequence of events.
#include "tui/update.hpp"

#include <gtest/gtest.h>

#include "unit/tui/fixtures.hpp"

namespace tarrydex::tui {
namespace {

using namespace testing;
using term::KeyCode;

ideas::Fetched<std::vector<Idea>> fresh(std::vector<Idea> ideas) {
  ideas::Fetched<std::vector<Idea>> f;
  f.outcome = ideas::Outcome::Fresh;
  f.data = std::move(ideas);
  return f;
}
ideas::Fetched<Idea> fresh_one(Idea idea) {
  ideas::Fetched<Idea> f;
  f.outcome = ideas::Outcome::Fresh;
  f.data = std::move(idea);
  return f;
}
template <class T>
ideas::Fetched<T> given_up(ideas::Outcome outcome = ideas::Outcome::Failed, T data = {}) {
  ideas::Fetched<T> f;
  f.outcome = outcome;
  f.data = std::move(data);
  f.service_error = Error::cancelled("the request was cancelled");
  f.error = f.service_error;
  return f;
}
template <class T>
ideas::Fetched<T> from_cache(T data) {
  ideas::Fetched<T> f;
  f.outcome = ideas::Outcome::Cached;
  f.data = std::move(data);
  f.service_error = Error("Network error: Could not connect");
  return f;
}

Idea done(Idea idea) {
  idea.set_completed_at("2025-03-05T00:00:00Z");
  return idea;
}

CallId only_call(const App& app, const Effects& effects) {
  const auto calls = started(app, effects);
  EXPECT_EQ(calls.size(), 1u);
  for (const Effect& e : effects) {
    if (const auto* s = std::get_if<StartCall>(&e)) return s->id;
  }
  return 0;
}

TEST(Update, TheFirstTurnShowsTheCacheAndAFetchThatAnswersLaterKeepsTheSelectedIdea) {
  App app;
  const Idea a = make_idea("aaaa0001", {.content = "a"}), b = make_idea("bbbb0002", {.content = "b"});
  const Effects first = start(app, {a, b});
  EXPECT_TRUE(app.syncing);
  EXPECT_FALSE(app.loading);
  EXPECT_EQ(started(app, first), (std::vector<Started>{{CallKind::Fetch, ""}}));
  const CallId fetch = only_call(app, first);

  // Moves act at once, with the call in flight; a resize changes nothing.
  EXPECT_TRUE(update(app, ch(U'j')).empty());
  EXPECT_TRUE(update(app, term::ResizeEvent{80, 20}).empty());
  const std::string selected(app.ideas[*app.selected_idea_index()].uuid());

  // The fresh list has another idea on top: the selection follows its idea.
  const Idea c = make_idea("cccc0003", {.content = "c"});
  EXPECT_TRUE(update(app, Answer{fetch, fresh({c, a, b})}).empty());
  EXPECT_FALSE(app.syncing);
  EXPECT_TRUE(app.calls.empty());
  EXPECT_EQ(app.ideas[*app.selected_idea_index()].uuid(), selected);
  EXPECT_EQ(app.status_message, "3 ideas loaded");

  // An empty cache: the loading screen instead.
  App empty;
  (void)start(empty, {});
  EXPECT_TRUE(empty.loading);
}

// The list may have been read before a toggle that answered meanwhile was
// applied: the toggle's answer stands over it.
TEST(Update, AToggleAnsweredWhileTheListWasReadStandsOverTheList) {
  App app;
  const Idea a = make_idea("aaaa0001", {.content = "a"});
  (void)start(app, {a});
  const CallId fetch = app.calls.front().id;
  const CallId toggle = only_call(app, update(app, ch(U'd')));
  EXPECT_EQ(app.calls.size(), 2u);
  // A second d on it while the first is on its way sends nothing.
  EXPECT_TRUE(update(app, ch(U'd')).empty());
  EXPECT_EQ(app.status_message, "Still waiting for this idea's last change");

  (void)update(app, Answer{toggle, fresh_one(done(a))});
  EXPECT_EQ(app.status_message, "✓ Marked as done");
  (void)update(app, Answer{fetch, fresh({a})});  // read before the toggle
  ASSERT_EQ(app.ideas.size(), 1u);
  EXPECT_TRUE(app.ideas[0].is_done());
  EXPECT_EQ(app.last_toggled, "aaaa0001");
}

TEST(Update, EscGivesUpEveryCallAndAGivenUpToggleIsReadBack) {
  App app;
  const Idea a = make_idea("aaaa0001", {.content = "a"});
  (void)update(app, Answer{0, fresh({})});  // no such call: nothing
  app.ideas = {a};
  const CallId toggle = only_call(app, update(app, ch(U'd')));
  app.clock.monotonic += std::chrono::seconds(5);
  const CallId fetch = only_call(app, update(app, ch(U'r')));
  EXPECT_EQ(update(app, pressed(KeyCode::Esc)), (Effects{CancelCall{toggle}, CancelCall{fetch}}));
  EXPECT_EQ(app.view, View::list()) << "Esc gave up the calls, nothing else";

  const Effects after = update(app, Answer{toggle, given_up<Idea>()});
  EXPECT_EQ(started(app, after), (std::vector<Started>{{CallKind::ReadBack, "aaaa0001"}}));
  EXPECT_EQ(app.status_message, "Toggle cancelled — state unknown, refreshing");
  EXPECT_TRUE(app.unsure.contains("aaaa0001"));
  EXPECT_TRUE(app.changing("aaaa0001")) << "no d while it is read back";

  // The listing given up falls back to the cache; the idea stays unknown.
  (void)update(app, Answer{fetch, given_up<std::vector<Idea>>(ideas::Outcome::Cached, {a}), "5 minutes ago"});
  EXPECT_EQ(app.status_message, "Cancelled — showing cached data");
  EXPECT_TRUE(app.offline);
  EXPECT_EQ(app.last_synced, "5 minutes ago");
  EXPECT_TRUE(app.unsure.contains("aaaa0001"));

  (void)update(app, Answer{only_call(app, after), fresh_one(done(a))});
  EXPECT_EQ(app.status_message, "✓ Marked as done");
  EXPECT_FALSE(app.unsure.contains("aaaa0001"));

  // q with a call in flight gives it up and leaves.
  app.offline = false;
  app.clock.monotonic += std::chrono::seconds(5);
  const CallId again = only_call(app, update(app, ch(U'r')));
  EXPECT_EQ(update(app, ch(U'q')), (Effects{CancelCall{again}, Leave{}}));
}

TEST(Update, ASearchAnswerBelongsToItsQueryAndOfflineKeepsWhatTheFilterFound) {
  App app;
  app.ideas = {make_idea("aaaa0001", {.content = "rain barrel"}),
               make_idea("bbbb0002", {.content = "bread"})};
  (void)update(app, ch(U'/'));
  for (char32_t c : {U'r', U'a', U'i'}) (void)update(app, ch(c));
  const CallId first = only_call(app, update(app, pressed(KeyCode::Enter)));
  EXPECT_EQ(app.local_results, (std::vector<std::size_t>{0}));
  (void)update(app, ch(U'n'));  // the query changed: that answer is not this query's
  (void)update(app, Answer{first, fresh({make_idea("zzzz0009", {.content = "rai"})})});
  EXPECT_TRUE(app.search_results.empty());
  EXPECT_EQ(app.local_results, (std::vector<std::size_t>{0}));

  // Offline with nothing in the cache: the loaded ideas' matches stay, and
  // the footer says why.
  const CallId offline = only_call(app, update(app, pressed(KeyCode::Enter)));
  (void)update(app, Answer{offline, from_cache(std::vector<Idea>{})});
  EXPECT_TRUE(app.offline);
  EXPECT_EQ(app.local_results, (std::vector<std::size_t>{0}));
  EXPECT_EQ(app.search_notice, "Cannot reach the service — showing the loaded ideas that match");
  // The cache found some: they are shown, and the footer says whence.
  const CallId cached = only_call(app, update(app, pressed(KeyCode::Enter)));
  (void)update(app, Answer{cached, from_cache(std::vector<Idea>{app.ideas[0]})});
  EXPECT_EQ(app.search_results.size(), 1u);
  EXPECT_TRUE(app.local_results.empty());
  EXPECT_EQ(app.search_notice, "Cannot reach the service — showing cached results");
}

TEST(Update, TheWheelScrollsAClickSelectsAndADoubleClickOpens) {
  using Kind = term::MouseEvent::Kind;
  const auto press = [](std::uint16_t y) { return term::MouseEvent{Kind::Press, 0, 20, y}; };
  App app;
  for (int i = 0; i < 8; ++i) app.ideas.push_back(make_idea("idea000" + std::to_string(i), {.content = "x"}));
  // As the list drew them: five rows from screen line 11, the first the third.
  app.shown = {5, 11, 2, true};

  EXPECT_TRUE(update(app, press(13)).empty());
  EXPECT_EQ(app.selected[0].at(), 4u) << "the third row shown";
  app.clock.monotonic += std::chrono::milliseconds(500);
  (void)update(app, press(13));  // too late to be a double click
  EXPECT_EQ(app.view, View::list());
  app.clock.monotonic += std::chrono::milliseconds(300);
  (void)update(app, term::MouseEvent{Kind::Release, 0, 20, 13});
  (void)update(app, press(13));
  EXPECT_EQ(app.view, View::detail(4)) << "two clicks on one row open it";

  // In the detail view the wheel scrolls the text; a click picks nothing.
  app.shown = {20, 0, 0, false};
  (void)update(app, term::MouseEvent{Kind::WheelDown, 0, 1, 1});
  EXPECT_EQ(app.detail_scroll.at(), 3u);
  (void)update(app, term::MouseEvent{Kind::WheelUp, 0, 1, 1});
  EXPECT_EQ(app.detail_scroll.at(), 0u);

  // In the list the wheel moves the selection; clicks off the rows, with
  // another button or past the last idea do nothing.
  app.view = View::list();
  app.shown = {5, 11, 2, true};
  (void)update(app, term::MouseEvent{Kind::WheelDown, 0, 1, 1});
  EXPECT_EQ(app.selected[0].at(), 7u);
  for (const term::MouseEvent& m : {press(10), press(16), term::MouseEvent{Kind::Press, 2, 20, 12}}) {
    (void)update(app, m);
    EXPECT_EQ(app.selected[0].at(), 7u) << m.y;
  }
  app.shown = {5, 11, 6, true};
  (void)update(app, press(14));  // row 9 of 8
  EXPECT_EQ(app.selected[0].at(), 7u);

  // Over the key help a click closes it, as a key would, and picks nothing.
  app.help_shown = true;
  (void)update(app, press(11));
  EXPECT_FALSE(app.help_shown);
  EXPECT_EQ(app.selected[0].at(), 7u);

  // Search results: a click selects one, a double click opens it.
  app.view = View::search();
  app.search_results = {app.ideas[1], app.ideas[2]};
  app.shown = {10, 4, 0, true};
  (void)update(app, press(5));
  EXPECT_EQ(app.search_selected.at(), 1u);
  (void)update(app, press(5));
  EXPECT_EQ(app.view, View::detail(2));
}

}  // namespace
}  // namespace tarrydex::tui
