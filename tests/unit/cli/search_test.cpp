// `search` in-process: the query sent, the matches in the order received,
// the result line, JSON, and the cache behind an unreachable service.
#include <gtest/gtest.h>

#include "unit/cli/command_fixture.hpp"

namespace tarrydex::cli::testing {
namespace {

const std::string kCafeTable =
    "╭──────────┬────────────┬──────────┬─────────┬────────────╮\n"
    "│ UUID     │ Title      │ Priority │ Status  │ Created    │\n"
    "├──────────┼────────────┼──────────┼─────────┼────────────┤\n"
    "│ c4fe0000 │ Café Ideen │ medium   │ pending │ 2025-01-09 │\n"
    "╰──────────┴────────────┴──────────┴─────────┴────────────╯\n";

TEST(SearchCommand, PrintsTheMatchesAndTheirCount) {
  struct Case {
    SearchOptions options;
    std::string query_sent;
    std::vector<Idea> answer;
    std::string out;
  };
  const Case cases[] = {
      {{.query = "café"}, "caf%C3%A9", {fixture_idea(kCafe)}, kCafeTable + "\n1 results for \"café\".\n"},
      {{.query = "zebra crossing"}, "zebra+crossing", {}, "No ideas found for \"zebra crossing\".\n"},
      // The query is shown harmless; it is sent as typed.
      {{.query = "\x1b[2J"}, "%1B%5B2J", {}, "No ideas found for \"^[[2J\".\n"},
      {{.query = "café", .json = true},
       "caf%C3%A9",
       {fixture_idea(kCafe)},
       api::to_json_pretty(std::vector<Idea>{fixture_idea(kCafe)}) + "\n"},
      {{.query = "x", .json = true}, "x", {}, "[]\n"},
  };
  for (const Case& c : cases) {
    ServiceContext t({.out_is_terminal = true, .colors = true});
    const std::string path = "/ideas/search?q=" + c.query_sent;
    t.answer("GET", path, reply(200, data_of(c.answer)));
    ASSERT_TRUE(run_search(c.options, t.ctx())) << c.query_sent;
    EXPECT_EQ(t.out_text(), c.out);
    EXPECT_EQ(t.err_text(), "");
    EXPECT_EQ(t.sent(), std::vector<std::string>{"GET " + t.url(path)});
  }
}

// The filters keep some of the matches, before the limit; --tsv prints
// them for scripts. The same from the cache.
TEST(SearchCommand, FiltersAndTsvOnlineAndOffline) {
  using State = domain::IdeaFilter::State;
  const std::vector<Idea> matches = {fixture_idea(kGarden), fixture_idea(kBank), fixture_idea(kCafe)};
  for (const bool offline : {false, true}) {
    SCOPED_TRACE(offline ? "offline" : "online");
    ServiceContext t;
    t.answer("GET", "/ideas/search?q=a", reply(200, data_of(matches)));
    if (offline) {
      t.fill_cache();
      t.offline();
    }
    // Offline the cache's own matches for "a": every fixture idea holds one.
    ASSERT_TRUE(
        run_search({.query = "a", .state = State::Open, .priorities = {"medium"}, .tsv = true}, t.ctx()));
    EXPECT_EQ(t.out_text(), "c4fe0000-0000-4000-8000-000000000003\topen\tmedium\t\t2025-01-09\tCafé Ideen\n");
    t.clear_output();
    ASSERT_TRUE(run_search({.query = "a", .limit = 1, .state = State::Done, .tsv = true}, t.ctx()));
    EXPECT_EQ(t.out_text(), "7d21e4aa-0000-4000-8000-000000000002\tdone\t\t\t2025-01-08\tCall the bank\n");
  }
}

TEST(SearchCommand, KeepsTheFirstMatchesInTheOrderReceived) {
  ServiceContext t;
  // Neither sorted nor filtered for done ideas.
  t.answer("GET", "/ideas/search?q=a",
           reply(200, data_of({fixture_idea(kLetter), fixture_idea(kBank), fixture_idea(kGarden)})));
  ASSERT_TRUE(run_search({.query = "a", .limit = 2}, t.ctx()));
  const std::string out = t.out_text();
  const auto letter = out.find("│ d0d0d0d0 │");
  const auto bank = out.find("│ 7d21e4aa │");
  ASSERT_NE(letter, std::string::npos) << out;
  ASSERT_NE(bank, std::string::npos) << out;
  EXPECT_LT(letter, bank);
  EXPECT_EQ(out.find("0f3c9a1b"), std::string::npos);
  EXPECT_NE(out.find("╯\n\n2 results for \"a\".\n"), std::string::npos) << out;

  // --all lifts the limit.
  t.clear_output();
  ASSERT_TRUE(run_search({.query = "a", .limit = 2, .all = true}, t.ctx()));
  EXPECT_NE(t.out_text().find("│ 0f3c9a1b │"), std::string::npos) << t.out_text();
  EXPECT_NE(t.out_text().find("╯\n\n3 results for \"a\".\n"), std::string::npos) << t.out_text();
}

TEST(SearchCommand, OfflineTheCacheSearchesWithItsOwnNotice) {
  ServiceContext t({.colors = true});
  // What a search returns is kept: this one fills the cache.
  t.answer("GET", "/ideas/search?q=caf%C3%A9", reply(200, data_of({fixture_idea(kCafe)})));
  ASSERT_TRUE(run_search({.query = "café"}, t.ctx()));
  t.offline();
  t.clear_output();
  ASSERT_TRUE(run_search({.query = "café"}, t.ctx()));
  EXPECT_EQ(t.err_text(), "\x1b[33m\x1b[1m!\x1b[0m \x1b[33moffline — searching cached data\x1b[0m\n");
  EXPECT_EQ(t.out_text(), kCafeTable + "\n1 results for \"café\".\n");

  // No cached match: the service's error, not an empty answer.
  t.clear_output();
  auto none = run_search({.query = "zebra"}, t.ctx());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().report(), "Error: Network error: " + kUnreachable + "\n");
  EXPECT_EQ(t.out_text(), "");
  EXPECT_EQ(t.err_text(), "");
}

// The cache searches whatever it holds, here what a listing kept; without
// colour the notice is plain.
TEST(SearchCommand, OfflineTheCacheSearchesWhatAListingKept) {
  ServiceContext t;
  t.fill_cache();
  t.offline();
  ASSERT_TRUE(run_search({.query = "garden"}, t.ctx()));
  EXPECT_EQ(t.err_text(), kSearchOffline);
  EXPECT_NE(t.out_text().find("│ 0f3c9a1b │ Garden Sensor: Mk II!"), std::string::npos) << t.out_text();
  EXPECT_NE(t.out_text().find("\n\n1 results for \"garden\".\n"), std::string::npos) << t.out_text();
}

}  // namespace
}  // namespace tarrydex::cli::testing
