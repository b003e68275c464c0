// `done` in-process: which uuid it sends, the confirmation line, JSON, the
// cache write, and no cache fallback.
#include <gtest/gtest.h>

#include "support/idea_service.hpp"
#include "unit/cli/command_fixture.hpp"

namespace tarrydex::cli::testing {
namespace {

Idea toggled(Idea idea, bool done) {
  idea.set_completed_at(done ? std::optional<std::string_view>("2025-03-10T12:00:00Z") : std::nullopt);
  return idea;
}

// The cache resolves a text only when exactly one cached uuid begins with it,
// compared literally: SQL wildcards are ordinary characters, an empty text
// is no prefix, and two candidates are none. Anything else goes out as typed.
TEST(DoneCommand, SendsACachedUuidOnlyForAUniqueLiteralPrefix) {
  Idea first = fixture_idea(kCafe);
  first.set_uuid("bd1a0000-0000-4000-8000-00000000000a");
  Idea second = fixture_idea(kLetter);
  second.set_uuid("bd2b0000-0000-4000-8000-00000000000b");
  const std::string one(first.uuid());
  const std::string two(second.uuid());
  struct Case {
    std::vector<Idea> cached;
    std::string typed;
    std::string path_segment;  // as the request carries it
  };
  const std::vector<Idea> both = {first, second};
  const std::vector<Idea> alone = {first};
  const Case cases[] = {
      {both, "bd1", one},
      {both, "BD1A0000", one},
      {both, one, one},
      {both, "bd2", two},
      {both, "bd", "bd"},
      {both, "%", "%25"},
      {both, "%1a", "%251a"},
      {both, "_d", "_d"},
      {both, "_d1", "_d1"},
      {both, "b_1", "b_1"},
      {both, "", ""},
      {both, "ffff", "ffff"},
      {both, "bd1a0000%", "bd1a0000%25"},
      // Even the only cached idea is not what an empty text or a wildcard names.
      {alone, "bd", one},
      {alone, "", ""},
      {alone, "%", "%25"},
      {alone, "_", "_"},
  };
  for (const Case& c : cases) {
    ServiceContext t;
    auto cache = t.ctx().open_cache();
    ASSERT_TRUE(cache);
    ASSERT_TRUE(cache->upsert_ideas(c.cached));
    // The service knows the full uuids and nothing else.
    t.service.ideas = c.cached;
    t.service.unscripted = IdeaService::Unscripted::FromIdeas;

    auto r = run_done({.uuids = {c.typed}}, t.ctx());
    const std::string label = "typed \"" + c.typed + "\" with " + std::to_string(c.cached.size()) + " cached";
    EXPECT_EQ(t.sent(), std::vector<std::string>{"POST " + t.url("/ideas/" + c.path_segment + "/complete")})
        << label;
    const bool resolved = c.path_segment == one || c.path_segment == two;
    EXPECT_EQ(r.ok(), resolved) << label;
    if (!resolved) {
      EXPECT_EQ(r.error().report(), "Error: Not found\n") << label;
    }
  }
}

TEST(DoneCommand, ConfirmsWithTheTitleOrTheCutContent) {
  const std::string letter57 = "Write a long letter to the city council about the bicycle...";
  struct Case {
    std::string uuid;
    bool done;
    bool colors;
    std::string out;
  };
  const Case cases[] = {
      {kCafe, true, false, "✓ Marked as done: Café Ideen\n"},
      {kCafe, false, false, "☐ Unmarked: Café Ideen\n"},
      {kBank, false, false, "☐ Unmarked: Call the bank\n"},  // content stands in for the title
      {kLetter, true, false, "✓ Marked as done: " + letter57 + "\n"},
      {kEscape, true, false, "✓ Marked as done: Esc^[]0;pwned^G title M-^[2J <U+202E>x<U+2028>\n"},
      {kCafe, true, true, "\x1b[32m\x1b[1m✓\x1b[0m Marked as done: Café Ideen\n"},
      {kBank, false, true, "\x1b[33m\x1b[1m☐\x1b[0m Unmarked: Call the bank\n"},
  };
  for (const Case& c : cases) {
    ServiceContext t({.out_is_terminal = c.colors, .colors = c.colors});
    t.answer("POST", "/ideas/" + c.uuid + "/complete",
             reply(200, data_one(toggled(fixture_idea(c.uuid), c.done))));
    ASSERT_TRUE(run_done({.uuids = {c.uuid}}, t.ctx())) << c.out;
    EXPECT_EQ(t.out_text(), c.out);
    EXPECT_EQ(t.err_text(), "");
  }
}

TEST(DoneCommand, JsonAndTheAnswerGoesIntoTheCache) {
  ServiceContext t;
  t.fill_cache();
  const Idea answer = toggled(fixture_idea(kLetter), true);
  t.answer("POST", "/ideas/" + kLetter + "/complete", reply(200, data_one(answer)));
  ASSERT_TRUE(run_done({.uuids = {"d0d0"}, .json = true}, t.ctx()));
  EXPECT_EQ(t.out_text(), api::to_json_pretty(answer) + "\n");

  t.offline();
  t.clear_output();
  ASSERT_TRUE(run_show({.uuid = kLetter, .json = true}, t.ctx()));
  EXPECT_EQ(t.out_text(), api::to_json_pretty(answer) + "\n");
}

TEST(DoneCommand, HasNoCacheFallback) {
  struct Case {
    net::FakeTransport::Answer answer;
    std::string error;
  };
  const Case cases[] = {
      {unreachable(), "Network error: " + kUnreachable},
      {reply(404), "Not found"},
      {reply(403),
       "Server error: Token missing ideas:complete ability. Run `tarrydex logout && tarrydex login` to "
       "refresh."},
  };
  for (const Case& c : cases) {
    ServiceContext t;
    t.fill_cache();
    t.answer("POST", "/ideas/" + kCafe + "/complete", c.answer);
    auto r = run_done({.uuids = {"c4fe"}}, t.ctx());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().report(), "Error: " + c.error + "\n");
    EXPECT_EQ(t.out_text(), "");
    EXPECT_EQ(t.err_text(), "");
  }
}

// Several ids against a service whose ideas change as they are toggled:
// each is tried in turn, a failure in the middle is said on its own line
// and makes the status 1 once all were tried.
TEST(DoneCommand, SeveralIdsInTurnAFailureInTheMiddle) {
  TestContext t;
  ASSERT_TRUE(t.tokens().store(kToken));
  tarrydex::testing::IdeaService service(t);
  service.ideas = fixture_ideas();
  auto r = run_done({.uuids = {kGarden, "ffffffff-0000-4000-8000-000000000000", kBank}}, t.ctx());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_already_told());
  EXPECT_EQ(t.out_text(), "✓ Marked as done: Garden Sensor: Mk II!\n☐ Unmarked: Call the bank\n");
  EXPECT_EQ(t.err_text(), "Error: ffffffff-0000-4000-8000-000000000000: Not found\n");
  EXPECT_EQ(service.count("POST /ideas/" + kGarden + "/complete"), 1);
  EXPECT_EQ(service.count("POST /ideas/" + kBank + "/complete"), 1);
}

// --state makes each idea so and leaves those that are: run twice, the
// second run changes nothing.
TEST(DoneCommand, AStateIsReachedOnceAndKept) {
  using State = domain::IdeaFilter::State;
  TestContext t;
  ASSERT_TRUE(t.tokens().store(kToken));
  tarrydex::testing::IdeaService service(t);
  service.ideas = fixture_ideas();
  const std::vector<std::string> three = {kGarden, kBank, kCafe};  // open, done, open
  ASSERT_TRUE(run_done({.uuids = three, .state = State::Done}, t.ctx()));
  EXPECT_EQ(
      t.out_text(),
      "✓ Marked as done: Garden Sensor: Mk II!\nAlready done: Call the bank\n✓ Marked as done: Café Ideen\n");
  t.clear_output();
  ASSERT_TRUE(run_done({.uuids = three, .state = State::Done}, t.ctx()));
  EXPECT_EQ(t.out_text(),
            "Already done: Garden Sensor: Mk II!\nAlready done: Call the bank\nAlready done: Café Ideen\n");
  int posts = 0;
  for (const std::string& req : service.requests) posts += req.starts_with("POST ") ? 1 : 0;
  EXPECT_EQ(posts, 2) << "each toggled once, ever";

  // Open again, one JSON object each.
  t.clear_output();
  ASSERT_TRUE(run_done({.uuids = {kGarden, kBank}, .json = true, .state = State::Open}, t.ctx()));
  Idea garden = fixture_idea(kGarden), bank = fixture_idea(kBank);
  bank.set_completed_at(std::nullopt);
  EXPECT_EQ(t.out_text(), api::to_json_pretty(garden) + "\n" + api::to_json_pretty(bank) + "\n");
}

}  // namespace
}  // namespace tarrydex::cli::testing
