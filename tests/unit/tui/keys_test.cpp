/*
 * Presses keys on an App built by hand and checks the state they leave behind and the effects they
 * return. Most tests set fields of the app directly to reach a starting point, call press, then
 * read the cursors, the view, the status message or the calls started. Page sizes are not written
 * down as numbers: those tests draw the app first, count what the drawn buffer shows, and expect
 * the page keys to move by that count. One app often serves a whole test, so fields such as calls
 * and status_message are reset between steps to keep one step from explaining the next.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "domain/markdown.hpp"
#include "unit/tui/fixtures.hpp"

namespace tarrydex::tui {
namespace {

using namespace testing;
using term::KeyCode;
using term::KeyEvent;
using term::KeyModifiers;

// Open, done, open, done, open: the open tab holds indices 0, 2, 4.
App mixed_app() {
  App app = make_app();
  // A completed_at is what puts d1 and d2 in the done tab, as its rows 0 and 1, at indices 1 and 3
  // of ideas.
  app.ideas = {make_idea("o1", {.content = "open 1"}),
               make_idea("d1", {.content = "done 1", .completed_at = "2025-03-02T00:00:00Z"}),
               make_idea("o2", {.content = "open 2"}),
               make_idea("d2", {.content = "done 2", .completed_at = "2025-03-03T00:00:00Z"}),
               make_idea("o3", {.content = "open 3"})};
  return app;
}

TEST(ListKeys, NavigationStaysWithinTheTabAndEnterOpensTheFilteredIndex) {
  App app = mixed_app();
  // The open tab has three rows, so five presses go 0, 1, 2 and then stay on 2.
  for (int i = 0; i < 5; ++i) press(app, ch(U'j'));
  EXPECT_EQ(app.selected[0].at(), 2u);
  press(app, pressed(KeyCode::Up));
  EXPECT_EQ(app.selected[0].at(), 1u);
  press(app, pressed(KeyCode::Down));
  // The cursor counts rows of the tab, not ideas: row 2 of the open tab is index 4 of ideas.
  EXPECT_EQ(app.selected_idea_index(), std::optional<std::size_t>(4));
  // Three presses from row 2, one more than the way up takes, so the last one meets the first row.
  press(app, ch(U'k'));
  press(app, ch(U'k'));
  press(app, ch(U'k'));
  EXPECT_EQ(app.selected[0].at(), 0u);

  // Set so that the switch of tab has a message to clear.
  app.status_message = "5 ideas loaded";
  press(app, pressed(KeyCode::Tab));
  EXPECT_EQ(app.tab, Tab::Done);
  EXPECT_FALSE(app.status_message);
  // The entries of selected go by tab: 0 is the open tab's cursor, 1 the done tab's.
  press(app, ch(U'j'));
  EXPECT_EQ(app.selected[1].at(), 1u);
  EXPECT_EQ(app.selected[0].at(), 0u);  // each tab keeps its own selection
  // A scroll left over from an earlier idea; opening another one must start again at its top.
  app.detail_scroll = Cursor(7);
  press(app, pressed(KeyCode::Enter));
  // The detail view holds an index into ideas: row 1 of the done tab is d2, at index 3.
  EXPECT_EQ(app.view, View::detail(3));
  EXPECT_EQ(app.detail_scroll.at(), 0u);

  app.view = View::list();
  app.status_message = "x";
  press(app, ch(U'1'));
  EXPECT_EQ(app.tab, Tab::Open);
  EXPECT_FALSE(app.status_message);
  // The key before cleared the message, so it is set again for this one.
  app.status_message = "x";
  press(app, ch(U'2'));
  EXPECT_EQ(app.tab, Tab::Done);
  EXPECT_FALSE(app.status_message);

  // An empty tab: Down does nothing and Enter opens nothing.
  App empty = make_app();
  press(empty, ch(U'j'));
  press(empty, pressed(KeyCode::Enter));
  EXPECT_EQ(empty.selected[0].at(), 0u);
  EXPECT_EQ(empty.view, View::list());
}

TEST(ListKeys, UnlistedKeysDoNothing) {
  App app = mixed_app();
  // A key that switched tabs would clear this, so its survival shows that none of the keys below
  // did.
  app.status_message = "kept";
  // Home, End and the page keys move the selection (see below).
  const std::vector<KeyEvent> ignored = {pressed(KeyCode::Esc),
                                         pressed(KeyCode::BackTab),
                                         pressed(KeyCode::Left),
                                         pressed(KeyCode::Right),
                                         pressed(KeyCode::Delete),
                                         pressed(KeyCode::Insert),
                                         pressed(KeyCode::Backspace),
                                         KeyEvent{KeyCode::F, 0, 5},
                                         ch(U'Q'),
                                         ch(U'J'),
                                         ch(U'x'),
                                         ch(U'y')};
  // All the keys go to the same app, so the checks after the loop cover whatever any of them
  // changed. Q and J stand for case: their small letters are bound, they are not.
  for (const KeyEvent& k : ignored) EXPECT_TRUE(press(app, k).empty()) << describe(k);
  EXPECT_EQ(app.status_message, "kept");
  EXPECT_EQ(app.view, View::list());
  EXPECT_EQ(app.tab, Tab::Open);
  EXPECT_EQ(app.selected[0].at(), 0u);
  EXPECT_TRUE(app.calls.empty());
}

TEST(ListKeys, FirstAndLastRowOfTheTab) {
  App app = mixed_app();
  for (const KeyEvent& last : {ch(U'G'), pressed(KeyCode::End)}) {
    // Back to row 0 in both tabs; otherwise End would start on the last row, where G had left it,
    // and would show nothing.
    app.selected = {};
    press(app, last);
    EXPECT_EQ(app.selected_idea_index(), std::optional<std::size_t>(4)) << describe(last);
    EXPECT_EQ(app.selected[1].at(), 0u) << "the other tab keeps its row";
  }
  for (const KeyEvent& first : {ch(U'g'), pressed(KeyCode::Home)}) {
    // Both cursors start on their tab's last row, so the open one has the whole way to go.
    app.selected = {Cursor(2), Cursor(1)};
    press(app, first);
    EXPECT_EQ(app.selected[0].at(), 0u) << describe(first);
  }
  app.tab = Tab::Done;
  press(app, pressed(KeyCode::End));
  // The done tab ends at its row 1, which is index 3 of ideas.
  EXPECT_EQ(app.selected_idea_index(), std::optional<std::size_t>(3));

  App empty = make_app();
  press(empty, ch(U'G'));
  press(empty, pressed(KeyCode::End));
  EXPECT_EQ(empty.selected[0].at(), 0u);
  EXPECT_EQ(empty.view, View::list());
}

// Ideas o000..o{n-1}, all open, in this order.
App long_list(std::size_t n) {
  App app = make_app();
  // Each uuid starts with "o", which rows_showing_ideas looks for; the test for search results
  // names its ideas the same way.
  for (std::size_t i = 0; i < n; ++i)
    app.ideas.push_back(make_idea(fmt::format("o{:03}-uuid", i), {.content = "idea"}));
  return app;
}

// The rows of the table a view drew that show an idea's uuid.
std::size_t rows_showing_ideas(const term::Buffer& buf) {
  std::size_t n = 0;
  // This relies on the uuid being the first thing in a table row. An idea whose uuid starts with
  // another letter is not counted.
  for (std::uint16_t y = 0; y < buf.area().height; ++y) n += row(buf, y).starts_with("o") ? 1U : 0U;
  return n;
}

// A page is what the screen shows: at each size, Page Down from the first
// row lands on the first row that was not on screen, and Page Up goes back.
TEST(ListKeys, PageKeysMoveByTheRowsOnScreen) {
  for (const bool offline : {false, true}) {
    for (const std::uint16_t height : std::initializer_list<std::uint16_t>{16, 24, 40}) {
      SCOPED_TRACE(fmt::format("{} lines{}", height, offline ? ", offline" : ""));
      App app = long_list(100);
      app.offline = offline;
      // Counting on the drawn screen keeps the test right at each height and connection state,
      // however many lines the view spends on things other than ideas.
      const std::size_t shown = rows_showing_ideas(draw_app(app, 100, height));
      ASSERT_GT(shown, 0u);
      press(app, pressed(KeyCode::PageDown));
      // Rows 0 to shown - 1 were on screen, so row number shown is the first that was not.
      EXPECT_EQ(app.selected[0].at(), shown);
      press(app, pressed(KeyCode::PageDown));
      // Two pages stay within the 100 ideas: at most 40 rows fit the tallest screen, so this is 80
      // at the most.
      EXPECT_EQ(app.selected[0].at(), 2 * shown);
      press(app, pressed(KeyCode::PageUp));
      EXPECT_EQ(app.selected[0].at(), shown);
      // One row short of a full page from the top, so a whole page up would go below zero.
      app.selected[0] = Cursor(shown - 1);
      press(app, pressed(KeyCode::PageUp));
      EXPECT_EQ(app.selected[0].at(), 0u) << "not past the first row";
      app.selected[0] = Cursor(98);
      press(app, pressed(KeyCode::PageDown));
      EXPECT_EQ(app.selected[0].at(), 99u) << "not past the last row";
    }
  }
  App empty = make_app();
  draw_app(empty, 100, 24);
  press(empty, pressed(KeyCode::PageDown));
  EXPECT_EQ(empty.selected[0].at(), 0u);
}

TEST(ListKeys, QuitDoneLoginAndModifiers) {
  App app = mixed_app();
  EXPECT_TRUE(press(app, ch(U'l')).empty());  // online: no login
  // Down to row 1 of the open tab, which is o2; the toggle must name that idea and not the one at
  // index 1, d1.
  press(app, ch(U'j'));
  const Effects toggle = press(app, ch(U'd'));
  EXPECT_EQ(started(app, toggle), (std::vector<Started>{{CallKind::Toggle, "o2"}}));

  // Drops the toggle just started, so that being offline is what keeps the next d from doing
  // anything.
  app.calls.clear();
  app.offline = true;
  EXPECT_TRUE(press(app, ch(U'd')).empty());  // offline: ignored
  EXPECT_TRUE(leaves_to_log_in(press(app, ch(U'l'))));

  App quitter = make_app();
  const Effects quit = press(quitter, ch(U'q', KeyModifiers::Control));  // Control-q quits like q
  EXPECT_TRUE(leaves(quit));
  // Leaving to log in is told apart from plain quitting, since both leave the screen.
  EXPECT_FALSE(leaves_to_log_in(quit));
}

TEST(ListKeys, SortCyclesThroughTheFourOrdersAndResetsSelections) {
  App app = mixed_app();
  const std::pair<domain::SortOrder, const char*> expected[] = {
      {domain::SortOrder::Priority, "Sort: PRIORITY"},
      {domain::SortOrder::Newest, "Sort: NEWEST"},
      {domain::SortOrder::Oldest, "Sort: OLDEST"},
      {domain::SortOrder::Smart, "Sort: SMART"}};
  // The presses build on each other: each starts from the order the last one set, and the fourth
  // comes round to Smart.
  for (const auto& [order, status] : expected) {
    // Both cursors are moved off row 0 before each press, so each press has to reset both.
    app.selected = {Cursor(2), Cursor(1)};
    press(app, ch(U's'));
    EXPECT_EQ(app.sort_order, order);
    EXPECT_EQ(app.status_message, status);
    EXPECT_EQ(app.selected[0].at(), 0u);
    EXPECT_EQ(app.selected[1].at(), 0u);
  }
  // Oldest first really re-orders the list.
  App dated = make_app();
  dated.ideas = {make_idea("new", {.content = "n"}), make_idea("old", {.content = "o"})};
  dated.ideas[0].set_created_at("2025-05-01T00:00:00Z");
  dated.ideas[1].set_created_at("2025-01-01T00:00:00Z");
  // Set directly, without sorting. The one press then goes from Newest to Oldest and must put
  // January before May.
  dated.sort_order = domain::SortOrder::Newest;
  press(dated, ch(U's'));
  EXPECT_EQ(dated.ideas[0].uuid(), "old");
}

TEST(ListKeys, RetryIsGuardedForThreeSecondsOnTheMonotonicClock) {
  App app = make_app();
  const Effects retry = press(app, ch(U'r'));
  EXPECT_EQ(started(app, retry), (std::vector<Started>{{CallKind::Fetch, ""}}));
  EXPECT_EQ(app.status_message, "Retrying...");

  // The fetch is taken out of flight, so that the clock is what holds back the next press.
  app.calls.clear();
  app.status_message = "Failed to fetch ideas";
  const auto first = *app.last_retry;
  // One millisecond short of three seconds. The refused press must also leave the message alone.
  app.clock.monotonic += std::chrono::milliseconds(2999);
  EXPECT_TRUE(press(app, ch(U'r')).empty());
  EXPECT_EQ(app.status_message, "Failed to fetch ideas");

  // Now exactly 3000 ms after the first retry, which is enough. Had the refused press restarted
  // the wait, this one would be refused too.
  app.clock.monotonic += std::chrono::milliseconds(1);
  const Effects again = press(app, ch(U'r'));
  EXPECT_EQ(started(app, again), (std::vector<Started>{{CallKind::Fetch, ""}}));
  // The accepted press becomes the new start of the wait.
  EXPECT_EQ(app.last_retry, first + std::chrono::seconds(3));

  // One listing at a time: a retry while one is in flight starts no other.
  app.clock.monotonic += std::chrono::seconds(3);
  // Here calls is not cleared and the three seconds are over, so the fetch still in flight is what
  // stops this one.
  EXPECT_TRUE(started(app, press(app, ch(U'r'))).empty());
  EXPECT_EQ(app.status_message, "Retrying...");
}

TEST(DetailKeys, ScrollBoundsBackDoneAndCopy) {
  App app = mixed_app();
  app.view = View::detail(2);
  press(app, ch(U'k'));
  EXPECT_EQ(app.detail_scroll.at(), 0u);
  press(app, ch(U'j'));
  press(app, pressed(KeyCode::Down));
  EXPECT_EQ(app.detail_scroll.at(), 2u);
  press(app, pressed(KeyCode::Up));
  EXPECT_EQ(app.detail_scroll.at(), 1u);
  // The highest scroll position, 65535: one more line down stays there rather than wrapping to the
  // top.
  app.detail_scroll = Cursor(65535);
  press(app, ch(U'j'));
  EXPECT_EQ(app.detail_scroll.at(), 65535u);

  const Effects toggle = press(app, ch(U'd'));
  EXPECT_EQ(started(app, toggle), (std::vector<Started>{{CallKind::Toggle, "o2"}}));
  app.calls.clear();
  app.offline = true;
  EXPECT_TRUE(press(app, ch(U'd')).empty());

  const Effects copy = press(app, ch(U'y'));  // works offline too
  // The effect carries the idea's index. How the copy went comes back later as a Copied message,
  // passed to update below.
  EXPECT_EQ(copy, Effects{CopyIdea{2}});
  // What the clipboard then said.
  (void)update(app, Copied{Delivery::Confirmed});
  EXPECT_EQ(app.status_message, "Copied markdown to clipboard");
  // Only the terminal's escape went out: nothing confirms the copy.
  (void)update(app, Copied{Delivery::SentToTerminal});
  EXPECT_EQ(app.status_message, "Sent markdown to the terminal's clipboard");
  (void)update(app, Copied{Error("no clipboard")});
  EXPECT_EQ(app.status_message, "Failed to copy to clipboard");

  // An index past the five ideas: with nothing to copy there is neither an effect nor a message.
  app.view = View::detail(99);
  app.status_message.reset();
  EXPECT_TRUE(press(app, ch(U'y')).empty());
  EXPECT_FALSE(app.status_message);

  // In the list q quits; here it goes back, so no effect may come out of it.
  EXPECT_TRUE(press(app, ch(U'q')).empty());
  EXPECT_EQ(app.view, View::list());
  app.view = View::detail(0);
  press(app, pressed(KeyCode::Esc));
  EXPECT_EQ(app.view, View::list());
}

TEST(DetailKeys, PageKeysScrollByTheBodysHeightWithinBounds) {
  App app = mixed_app();
  app.view = View::detail(0);
  for (const std::uint16_t height : std::initializer_list<std::uint16_t>{12, 24, 50}) {
    SCOPED_TRACE(height);
    // The body's height as drawn: from its first line to the footer.
    app.detail_scroll = Cursor(0);
    const term::Buffer shown = draw_app(app, 80, height);
    int top = -1, footer = -1;
    for (std::uint16_t y = 0; y < height; ++y) {
      // The first match is kept, so the same words further down the body would not move the top.
      if (top < 0 && row(shown, y) == "Original Idea") top = y;
      if (row(shown, y).starts_with(footer_row(KeyScope::Detail))) footer = y;
    }
    ASSERT_GE(top, 0);
    ASSERT_GT(footer, top);
    // The footer's own row is not part of the body: a heading on row 3 and a footer on row 23 make
    // 20 rows.
    const auto body = static_cast<std::size_t>(footer - top);
    // Starting at 1 lets one Page Up undo the Page Down exactly, and the next one, with a single
    // row left, stop at 0.
    app.detail_scroll = Cursor(1);
    press(app, pressed(KeyCode::PageDown));
    EXPECT_EQ(app.detail_scroll.at(), 1 + body);
    press(app, pressed(KeyCode::PageUp));
    EXPECT_EQ(app.detail_scroll.at(), 1u);
    press(app, pressed(KeyCode::PageUp));
    EXPECT_EQ(app.detail_scroll.at(), 0u);
    // Five below the highest position, so a page of more than five rows must stop at 65535.
    app.detail_scroll = Cursor(65530);
    press(app, pressed(KeyCode::PageDown));
    EXPECT_EQ(app.detail_scroll.at(), 65535u);
  }
}

TEST(SearchKeys, PageKeysHomeAndEndMoveThroughTheResults) {
  App app = make_app();
  app.view = View::search();
  // Query and results are put in place by hand, so no search has to run.
  app.search_query = "idea";
  for (std::size_t i = 0; i < 60; ++i)
    app.search_results.push_back(make_idea(fmt::format("o{:03}", i), {.content = "x"}));
  for (const std::uint16_t height : std::initializer_list<std::uint16_t>{12, 30}) {
    SCOPED_TRACE(height);
    const std::size_t shown = rows_showing_ideas(draw_app(app, 80, height));
    ASSERT_GT(shown, 0u);
    app.search_selected = Cursor(0);
    press(app, pressed(KeyCode::PageDown));
    // A page is under 30 rows even on the taller screen, so it lands within the 60 results.
    EXPECT_EQ(app.search_selected.at(), shown);
    press(app, pressed(KeyCode::PageUp));
    EXPECT_EQ(app.search_selected.at(), 0u);
    press(app, pressed(KeyCode::End));
    EXPECT_EQ(app.search_selected.at(), 59u);
    press(app, pressed(KeyCode::PageDown));
    EXPECT_EQ(app.search_selected.at(), 59u);
    press(app, pressed(KeyCode::Home));
    EXPECT_EQ(app.search_selected.at(), 0u);
  }
  // These come after the loop because typing empties the results that the page keys need. In the
  // list, g and G move the selection and ? opens the help.
  for (char32_t c : {U'g', U'G', U'?'}) press(app, ch(c));
  EXPECT_EQ(app.search_query, "ideagG?") << "typed, not interpreted";
  EXPECT_TRUE(app.search_results.empty());
  EXPECT_FALSE(app.help_shown);
  EXPECT_EQ(app.view, View::search());
}

TEST(HelpKeys, QuestionMarkOpensTheHelpAndTheNextKeyOnlyClosesIt) {
  struct Case {
    View view;
    KeyEvent closer;
  };
  // Keys that would otherwise quit, move, open, search, go back or toggle. The last case is ?
  // itself, which must close the help and not open it again.
  const Case cases[] = {
      {View::list(), ch(U'q')},    {View::list(), ch(U'j')},    {View::list(), pressed(KeyCode::Enter)},
      {View::list(), ch(U'/')},    {View::detail(0), ch(U'q')}, {View::detail(0), pressed(KeyCode::Esc)},
      {View::detail(0), ch(U'd')}, {View::list(), ch(U'?')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.closer));
    App app = mixed_app();
    app.view = c.view;
    press(app, ch(U'?'));
    EXPECT_TRUE(app.help_shown);
    // No effects means that q did not quit and d started no toggle while the help was open.
    EXPECT_TRUE(press(app, c.closer).empty());
    EXPECT_FALSE(app.help_shown);
    EXPECT_EQ(app.view, c.view);
    EXPECT_EQ(app.selected[0].at(), 0u);
  }
}

TEST(SearchKeys, CharactersAreTypedAndEditingEmptiesResults) {
  App app = mixed_app();
  press(app, ch(U'/'));
  EXPECT_EQ(app.view, View::search());
  // Nearly all of these do something in the list; é is there as a character of more than one byte.
  for (char32_t c : {U'q', U'j', U'k', U'1', U'/', U'é', U'd'}) EXPECT_TRUE(press(app, ch(c)).empty());
  EXPECT_EQ(app.search_query, "qjk1/éd");

  app.search_results = {make_idea("o1", {.content = "x"}), make_idea("zz", {.content = "y"})};
  app.search_selected = Cursor(1);
  press(app, ch(U'x', KeyModifiers::Alt));
  EXPECT_EQ(app.search_query, "qjk1/édx");
  EXPECT_TRUE(app.search_results.empty());
  // The cursor may therefore stand past the end of the results, where Enter opens nothing.
  EXPECT_EQ(app.search_selected.at(), 1u);  // left as it is

  press(app, pressed(KeyCode::Backspace));
  press(app, pressed(KeyCode::Backspace));
  EXPECT_EQ(app.search_query, "qjk1/é");
  // é takes two bytes in UTF-8; removing just one would leave the query broken.
  press(app, pressed(KeyCode::Backspace));  // a whole code point
  EXPECT_EQ(app.search_query, "qjk1/");

  // Put back so that Esc has results to keep and the next / has some to empty.
  app.search_results = {make_idea("o1", {.content = "x"})};
  press(app, pressed(KeyCode::Esc));
  EXPECT_EQ(app.view, View::list());
  EXPECT_EQ(app.search_query, "qjk1/");  // kept until the next '/'
  EXPECT_EQ(app.search_results.size(), 1u);
  press(app, ch(U'/'));
  EXPECT_EQ(app.search_query, "");
  EXPECT_TRUE(app.search_results.empty());
  EXPECT_EQ(app.search_selected.at(), 0u);

  press(app, pressed(KeyCode::Backspace));  // nothing to remove
  press(app, pressed(KeyCode::Enter));      // empty query: nothing
  EXPECT_EQ(app.view, View::search());
  EXPECT_FALSE(app.status_message);
}

TEST(SearchKeys, UpDownAndOpeningResults) {
  App app = mixed_app();
  app.view = View::search();
  app.search_query = "x";
  // A result that is not among the app's ideas, unlike o2.
  Idea outsider = make_idea("new-one", {.content = "not in the list"});
  app.search_results = {make_idea("o2", {.content = "open 2"}), outsider};
  press(app, pressed(KeyCode::Up));
  EXPECT_EQ(app.search_selected.at(), 0u);
  press(app, pressed(KeyCode::Down));
  // With two results the second press has nowhere to go.
  press(app, pressed(KeyCode::Down));
  EXPECT_EQ(app.search_selected.at(), 1u);
  press(app, pressed(KeyCode::Up));

  app.detail_scroll = Cursor(4);
  press(app, pressed(KeyCode::Enter));
  // Row 0 of the results is o2, already at index 2 of ideas, so that one opens and the list stays
  // at five.
  EXPECT_EQ(app.view, View::detail(2));
  EXPECT_EQ(app.detail_scroll.at(), 0u);
  EXPECT_EQ(app.ideas.size(), 5u);

  app.view = View::search();
  app.search_selected = Cursor(1);
  // Row 1 of the open tab is o2 at this point.
  app.selected[0] = Cursor(1);
  press(app, pressed(KeyCode::Enter));
  ASSERT_EQ(app.ideas.size(), 6u);
  // The unknown idea goes to the front and moves the others down by one. Row 1 of the open tab, o2
  // before, is now o1 at index 1.
  EXPECT_EQ(app.ideas[0].uuid(), "new-one");
  EXPECT_EQ(app.view, View::detail(0));
  EXPECT_EQ(app.selected[0].at(), 1u);  // not adjusted: the highlight shifts by one
  EXPECT_EQ(app.selected_idea_index(), std::optional<std::size_t>(1));

  app.view = View::search();
  app.search_selected = Cursor(7);  // past the end: nothing opens
  press(app, pressed(KeyCode::Enter));
  EXPECT_EQ(app.view, View::search());
}

}  // namespace
}  // namespace tarrydex::tui
