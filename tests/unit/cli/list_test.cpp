// `list` in-process: the table and its hint, the orders, the filter and
// the limit applied here, JSON, and the cache behind an unreachable service.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "cli/ideas_format.hpp"
#include "domain/focus_score.hpp"
#include "unit/cli/command_fixture.hpp"

namespace tarrydex::cli::testing {
namespace {

// The short uuids of the table's rows, top to bottom.
std::vector<std::string> row_order(const std::string& out) {
  std::vector<std::pair<std::size_t, std::string>> found;
  for (const Idea& idea : fixture_ideas()) {
    const std::string short_uuid(idea.uuid().substr(0, 8));
    if (auto pos = out.find("│ " + short_uuid + " │"); pos != std::string::npos)
      found.emplace_back(pos, short_uuid);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> order;
  for (auto& f : found) order.push_back(f.second);
  return order;
}

const std::string kNewestTable =
    "╭──────────┬────────────────────────────────────────────────────┬──────────┬─────────┬────────────╮\n"
    "│ UUID     │ Title                                              │ Priority │ Status  │ Created    │\n"
    "├──────────┼────────────────────────────────────────────────────┼──────────┼─────────┼────────────┤\n"
    "│ 0f3c9a1b │ Garden Sensor: Mk II!                              │ high     │ refined │ 2025-01-10 │\n"
    "│ c4fe0000 │ Café Ideen                                         │ medium   │ pending │ 2025-01-09 │\n"
    "│ 7d21e4aa │ Call the bank                                      │ -        │ done    │ 2025-01-08 │\n"
    "│ e5c00000 │ Esc^[]0;pwned^G title M-^[2J <U+202E>x<U+2028>     │ low      │ -       │ 2025-01-07 │\n"
    "│ d0d0d0d0 │ Write a long letter to the city council about t... │ -        │ -       │ 2025-01-06 │\n"
    "╰──────────┴────────────────────────────────────────────────────┴──────────┴─────────┴────────────╯\n";

TEST(ListCommand, PrintsTheTableAndTheHint) {
  // Colour and a terminal change nothing: the table has no styles and its
  // service text is always neutralised.
  for (bool terminal : {false, true}) {
    ServiceContext t({.out_is_terminal = terminal, .colors = terminal});
    ASSERT_TRUE(run_list({.sort = domain::SortOrder::Newest}, t.ctx()));
    EXPECT_EQ(t.out_text(), kNewestTable + "\n5" + kHint);
    EXPECT_EQ(t.err_text(), "");
    EXPECT_EQ(t.sent(), std::vector<std::string>{"GET " + t.url("/ideas")});
  }
}

TEST(ListCommand, OrdersFiltersAndCutsOnThisSide) {
  struct Case {
    ListOptions options;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {{.sort = domain::SortOrder::Newest}, {"0f3c9a1b", "c4fe0000", "7d21e4aa", "e5c00000", "d0d0d0d0"}},
      {{.sort = domain::SortOrder::Oldest}, {"d0d0d0d0", "e5c00000", "7d21e4aa", "c4fe0000", "0f3c9a1b"}},
      {{.sort = domain::SortOrder::Priority}, {"0f3c9a1b", "c4fe0000", "e5c00000", "7d21e4aa", "d0d0d0d0"}},
      // Scores on the fixed clock: 63, 23, 9, then 4 for the letter and the bank.
      {{.limit = 3, .sort = domain::SortOrder::Smart}, {"0f3c9a1b", "c4fe0000", "e5c00000"}},
      // The done bank hidden, the tie goes with it.
      {{.hide_done = true, .sort = domain::SortOrder::Smart},
       {"0f3c9a1b", "c4fe0000", "e5c00000", "d0d0d0d0"}},
      {{.limit = 2, .sort = domain::SortOrder::Oldest}, {"d0d0d0d0", "e5c00000"}},
      {{.limit = 1, .hide_done = true, .sort = domain::SortOrder::Priority}, {"0f3c9a1b"}},
      // --all lifts the limit.
      {{.limit = 2, .sort = domain::SortOrder::Oldest, .all = true},
       {"d0d0d0d0", "e5c00000", "7d21e4aa", "c4fe0000", "0f3c9a1b"}},
  };
  ServiceContext t;
  for (const Case& c : cases) {
    t.clear_output();
    ASSERT_TRUE(run_list(c.options, t.ctx()));
    const std::string out = t.out_text();
    EXPECT_EQ(row_order(out), c.rows) << out;
    // "ideas" also after 1.
    EXPECT_NE(out.find("╯\n\n" + std::to_string(c.rows.size()) + kHint), std::string::npos) << out;
  }
  // Neither the limit nor the filter is sent.
  for (const std::string& sent : t.sent()) EXPECT_EQ(sent, "GET " + t.url("/ideas"));
}

// The filters, applied before the sort and the limit, the same online and
// from the cache; one fixture for all.
TEST(ListCommand, FiltersApplyBeforeTheSortAndTheLimitOnlineAndOffline) {
  using State = domain::IdeaFilter::State;
  constexpr auto kNewest = domain::SortOrder::Newest;
  struct Case {
    ListOptions options;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {{.sort = kNewest, .state = State::Done}, {"7d21e4aa"}},
      {{.sort = kNewest, .state = State::Open}, {"0f3c9a1b", "c4fe0000", "e5c00000", "d0d0d0d0"}},
      {{.sort = kNewest, .priorities = {"high", "none"}}, {"0f3c9a1b", "7d21e4aa", "d0d0d0d0"}},
      {{.sort = kNewest, .state = State::Open, .priorities = {"none"}}, {"d0d0d0d0"}},
      {{.sort = kNewest, .due_before = "2030-01-02"}, {"0f3c9a1b"}},
      {{.sort = kNewest, .due_before = "2030-01-01"}, {}},
      {{.sort = kNewest, .since = "2025-01-08"}, {"0f3c9a1b", "c4fe0000", "7d21e4aa"}},
      // The limit counts what the filters kept.
      {{.limit = 1, .sort = kNewest, .priorities = {"low", "medium"}}, {"c4fe0000"}},
      // Nothing is due before the fixed clock's today.
      {{.sort = kNewest, .overdue = true}, {}},
  };
  for (const bool offline : {false, true}) {
    SCOPED_TRACE(offline ? "offline" : "online");
    ServiceContext t;
    if (offline) {
      t.fill_cache();
      t.offline();
    }
    for (const Case& c : cases) {
      t.clear_output();
      ASSERT_TRUE(run_list(c.options, t.ctx()));
      EXPECT_EQ(row_order(t.out_text()), c.rows) << t.out_text();
      if (c.rows.empty()) {
        EXPECT_EQ(t.out_text(), "No ideas found.\n");
      }
    }
  }
  // Once the garden sensor's due date has passed, it is overdue; the done
  // bank never is.
  ServiceContext late;
  late.now = std::chrono::sys_days{std::chrono::year{2030} / 6 / 1};
  ASSERT_TRUE(run_list({.sort = kNewest, .overdue = true}, late.ctx()));
  EXPECT_EQ(row_order(late.out_text()), std::vector<std::string>{"0f3c9a1b"});
}

// For scripts: one line per idea, nothing cut, no frame, no hint, no colour;
// the offline notice stays on standard error.
TEST(ListCommand, TsvIsOneWholeLinePerIdea) {
  const std::string lines =
      "0f3c9a1b-0000-4000-8000-000000000001\topen\thigh\t2030-01-01\t2025-01-10\tGarden Sensor: Mk II!\n"
      "c4fe0000-0000-4000-8000-000000000003\topen\tmedium\t\t2025-01-09\tCafé Ideen\n"
      "7d21e4aa-0000-4000-8000-000000000002\tdone\t\t\t2025-01-08\tCall the bank\n"
      "e5c00000-0000-4000-8000-000000000004\topen\tlow\t\t2025-01-07\tEsc^[]0;pwned^G title M-^[2J "
      "<U+202E>x<U+2028>\n"
      "d0d0d0d0-0000-4000-8000-000000000005\topen\t\t\t2025-01-06\t" +
      std::string(fixture_idea(kLetter).content()) + "\n";
  for (const bool offline : {false, true}) {
    SCOPED_TRACE(offline ? "offline" : "online");
    ServiceContext t({.out_is_terminal = true, .colors = true});
    if (offline) {
      t.fill_cache();
      t.offline();
    }
    ASSERT_TRUE(run_list({.sort = domain::SortOrder::Newest, .tsv = true}, t.ctx()));
    EXPECT_EQ(t.out_text(), lines);
    EXPECT_EQ(t.err_text().empty(), !offline) << t.err_text();
    t.clear_output();
    ASSERT_TRUE(
        run_list({.limit = 1, .sort = domain::SortOrder::Newest, .tsv = true, .header = true}, t.ctx()));
    EXPECT_EQ(t.out_text(),
              "uuid\tstate\tpriority\tdue\tcreated\ttitle\n" + lines.substr(0, lines.find('\n') + 1));
  }
  // Tabs, line ends and backslashes in a title cannot split the line.
  Idea odd = fixture_idea(kGarden);
  odd.set_summary_title("a\tb\nc\\d\re");
  EXPECT_EQ(format::ideas_tsv({odd}, false),
            "0f3c9a1b-0000-4000-8000-000000000001\topen\thigh\t2030-01-01\t2025-01-10\ta\\tb\\nc\\\\d\\re\n");
}

TEST(ListCommand, NothingLeftPrintsNoIdeasFound) {
  ServiceContext t;
  t.answer("GET", "/ideas", reply(200, data_of({fixture_idea(kBank)})));  // done, so hidden
  for (const ListOptions& o : {ListOptions{.limit = 0}, ListOptions{.hide_done = true}}) {
    t.clear_output();
    ASSERT_TRUE(run_list(o, t.ctx()));
    EXPECT_EQ(t.out_text(), "No ideas found.\n");
    EXPECT_EQ(t.err_text(), "");
  }
  t.clear_output();
  ASSERT_TRUE(run_list({.limit = 0, .json = true}, t.ctx()));
  EXPECT_EQ(t.out_text(), "[]\n");
}

TEST(ListCommand, JsonIsThePrettyArrayOnlineAndFromTheCache) {
  std::vector<Idea> oldest = fixture_ideas();
  domain::sort_ideas(oldest, domain::SortOrder::Oldest);
  const std::string expected = api::to_json_pretty(oldest) + "\n";
  ASSERT_EQ(expected.rfind("[\n  {\n    \"id\": 5,\n", 0), 0u);

  ServiceContext t;
  ASSERT_TRUE(run_list({.json = true, .sort = domain::SortOrder::Oldest}, t.ctx()));
  EXPECT_EQ(t.out_text(), expected);

  // The online run filled the cache: offline the same bytes, and no notice.
  t.offline();
  t.clear_output();
  ASSERT_TRUE(run_list({.json = true, .sort = domain::SortOrder::Oldest}, t.ctx()));
  EXPECT_EQ(t.out_text(), expected);
  EXPECT_EQ(t.err_text(), "");
}

TEST(ListCommand, OfflineTheCacheAnswersWithTheNotice) {
  struct Case {
    bool colors;
    std::optional<bool> err_colors;  // the notice's stream decides for itself
    std::string notice;
  };
  const std::string painted = "\x1b[33m\x1b[1m!\x1b[0m \x1b[33moffline — showing cached data\x1b[0m\n";
  const Case cases[] = {
      {false, std::nullopt, kOffline},
      {true, std::nullopt, painted},
      {true, false, kOffline},
      {false, true, painted},
  };
  for (const Case& c : cases) {
    ServiceContext t({.colors = c.colors, .err_colors = c.err_colors});
    t.fill_cache();
    t.offline();
    ASSERT_TRUE(run_list({.sort = domain::SortOrder::Newest}, t.ctx()));
    EXPECT_EQ(t.err_text(), c.notice);
    EXPECT_EQ(t.out_text(), kNewestTable + "\n5" + kHint);
  }
}

// Any failure falls back, not only an unreachable service; but with nothing
// cached the service's error is the command's.
TEST(ListCommand, FailuresWithAnEmptyCacheEndWithTheServicesError) {
  struct Case {
    net::FakeTransport::Answer answer;
    std::string error;
  };
  const Case cases[] = {
      {unreachable(), "Network error: " + kUnreachable},
      {reply(429), "Rate limited — please wait a moment and try again"},
      {reply(503, "down"), "Server error: 503 Service Unavailable: down"},
  };
  for (const Case& c : cases) {
    ServiceContext t;
    t.answer("GET", "/ideas", c.answer);
    auto r = run_list({}, t.ctx());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().report(), "Error: " + c.error + "\n");
    EXPECT_EQ(t.out_text(), "");
    EXPECT_EQ(t.err_text(), "");

    // The same failure with ideas in the cache shows them.
    t.answer("GET", "/ideas", reply(200, fixture_body()));
    t.fill_cache();
    t.answer("GET", "/ideas", c.answer);
    ASSERT_TRUE(run_list({}, t.ctx())) << c.error;
    EXPECT_EQ(t.err_text(), kOffline);
    EXPECT_EQ(row_order(t.out_text()).size(), 5u);
  }
}

// The service lists one account's ideas: a whole listing with ideas drops
// the cached ideas of any other account, and the sync time with them. An
// idea of the same account that the service no longer lists stays, and
// neither an empty listing, a search nor a broken answer removes anything.
TEST(ListCommand, AWholeListingKeepsOnlyItsAccountsIdeas) {
  const Idea other = second_account_idea();
  const std::vector<std::string> mine = fixture_uuids();
  std::vector<std::string> both = mine;
  both.insert(both.begin(), std::string(other.uuid()));
  std::vector<Idea> without_bank;
  for (const Idea& idea : fixture_ideas()) {
    if (idea.uuid() != kBank) without_bank.push_back(idea);
  }
  struct Case {
    const char* name;
    std::function<Status(Context&)> run;
    std::string path;
    net::FakeTransport::Answer answer;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"the whole list", [](Context& c) { return run_list({}, c); }, "/ideas", reply(200, fixture_body()),
       mine},
      {"one idea fewer", [](Context& c) { return run_list({.hide_done = true}, c); }, "/ideas",
       reply(200, data_of(without_bank)), mine},
      {"the other account's list",
       [](Context& c) { return run_list({.json = true}, c); },
       "/ideas",
       reply(200, data_of({other})),
       {std::string(other.uuid())}},
      {"an empty list", [](Context& c) { return run_list({}, c); }, "/ideas", reply(200, "{\"data\":[]}"),
       both},
      {"a search", [](Context& c) { return run_search({.query = "garden"}, c); }, "/ideas/search?q=garden",
       reply(200, data_of({fixture_idea(kGarden)})), both},
      {"a broken list", [](Context& c) { return run_list({}, c); }, "/ideas",
       broken_body(fixture_body().substr(0, 40), "reset by peer"), both},
  };
  for (const Case& c : cases) {
    ServiceContext t;
    cache_two_accounts(t);
    t.answer("GET", c.path, c.answer);
    ASSERT_TRUE(c.run(t.ctx())) << c.name;
    EXPECT_EQ(cached_uuids(t), c.left) << c.name;
    EXPECT_EQ(stored_sync_time(t).has_value(), c.left == both) << c.name;
  }
}

// An answer that cannot be read to its end is not used at all: the ideas
// read before the fault are neither shown nor cached, and the listing comes
// from what the cache held.
TEST(ListCommand, AnAnswerBrokenHalfwayLeavesTheCacheAsItWas) {
  ServiceContext t;
  t.fill_cache();
  Idea fresh = fixture_idea(kCafe);
  fresh.set_id(99);
  fresh.set_uuid("abcdef00-0000-4000-8000-000000000099");
  fresh.set_summary_title("Never cached");
  t.answer("GET", "/ideas", reply(200, "{\"data\":[" + api::to_json_compact(fresh) + ",{\"id\":2}]}"));

  ASSERT_TRUE(run_list({}, t.ctx()));
  EXPECT_EQ(t.err_text(), kOffline);
  EXPECT_NE(t.out_text().find("\n\n5" + kHint), std::string::npos) << t.out_text();
  EXPECT_EQ(t.out_text().find("Never cached"), std::string::npos);

  t.offline();
  auto show = run_show({.uuid = "abcdef00"}, t.ctx());
  ASSERT_FALSE(show);
  EXPECT_EQ(show.error().message(), "Network error: " + kUnreachable);
}

}  // namespace
}  // namespace tarrydex::cli::testing
