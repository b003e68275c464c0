// The four sort orders on small tables of ideas.
#include <date/date.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "domain/focus_score.hpp"

namespace tarrydex::domain {
namespace {

// Nothing here checks the date text, so the tests can pass strings such as "bad" or "zzz". An
// omitted priority stays unset, which is a different input from an unknown word such as "High".
Idea make(std::string uuid, std::string created, std::optional<std::string> priority = std::nullopt) {
  Idea idea;
  idea.set_uuid(std::move(uuid));
  idea.set_content("c");
  idea.set_created_at(std::move(created));
  // Read back from the idea because `created` was moved from on the line before.
  idea.set_updated_at(idea.created_at());
  idea.set_priority(std::move(priority));
  return idea;
}

// The result owns its strings, so it may be taken from a temporary list such as the one `take()`
// returns.
std::vector<std::string> uuids(const std::vector<Idea>& ideas) {
  std::vector<std::string> out;
  for (const auto& i : ideas) out.emplace_back(i.uuid());
  return out;
}

using V = std::vector<std::string>;

// A fixed noon in UTC, so scores that depend on age or due date do not change with the day the
// tests run.
const auto kNow = date::sys_days{date::year{2025} / 3 / 10} + std::chrono::hours{12};

TEST(SortIdeas, PriorityThenNewest) {
  // Rank outweighs date: "medium" is the oldest row yet precedes "low", and "odd-case" is the
  // newest yet comes after every known priority.
  std::vector<Idea> ideas = {
      make("low", "2025-01-05T00:00:00Z", "low"),       make("none", "2025-01-09T00:00:00Z"),
      make("high-new", "2025-01-08T00:00:00Z", "high"), make("medium", "2025-01-01T00:00:00Z", "medium"),
      make("high-old", "2025-01-02T00:00:00Z", "high"), make("odd-case", "2025-01-10T00:00:00Z", "High")};
  sort_ideas(ideas, SortOrder::Priority, kNow);
  // "High" and no priority share the last rank, newest first among them.
  EXPECT_EQ(uuids(ideas), (V{"high-new", "high-old", "medium", "low", "odd-case", "none"}));
}

TEST(SortIdeas, NewestAndOldestCompareCreatedAtAsBytes) {
  // "2025-01-10" is a strict prefix of the "10th" date and so compares smaller, while 'z' is above
  // any digit, which makes "zzz" the newest.
  const std::vector<Idea> base = {make("9th", "2025-01-09T10:00:00Z"), make("10th", "2025-01-10T08:00:00Z"),
                                  make("prefix", "2025-01-10"), make("junk", "zzz")};
  auto newest = base;
  sort_ideas(newest, SortOrder::Newest, kNow);
  EXPECT_EQ(uuids(newest), (V{"junk", "10th", "prefix", "9th"}));
  auto oldest = base;
  sort_ideas(oldest, SortOrder::Oldest, kNow);
  EXPECT_EQ(uuids(oldest), (V{"9th", "prefix", "10th", "junk"}));
}

TEST(SortIdeas, SmartByScoreDescending) {
  // A creation date that cannot be read adds no points, so the due date alone makes up this score.
  Idea overdue = make("overdue", "bad");
  overdue.set_due_date("2025-03-01");                       // 25
  Idea high = make("high", "bad", "high");                  // 30
  Idea fresh = make("fresh", "2025-03-10T11:00:00Z");       // 5
  Idea nothing = make("nothing", "bad");                    // 0
  Idea week = make("week", "2025-03-01T12:00:00Z", "low");  // 20 + 5
  week.set_audio_path("a");                                 // + 5 = 30
  week.set_due_date("2025-12-31");                          // + 5 = 35
  // The totals 35, 30, 25, 5 and 0 are all different, so the expected order does not rest on ties.
  std::vector<Idea> ideas = {nothing, fresh, overdue, week, high};
  sort_ideas(ideas, SortOrder::Smart, kNow);
  EXPECT_EQ(uuids(ideas), (V{"week", "high", "overdue", "fresh", "nothing"}));
  // Completion plays no part.
  ideas[4].set_completed_at("2025-03-02T00:00:00Z");
  // `ideas[4]` is "nothing" after the first sort. It sits five points below "fresh", so a larger
  // bonus for completion would lift it off the end.
  sort_ideas(ideas, SortOrder::Smart, kNow);
  EXPECT_EQ(uuids(ideas).back(), "nothing");
}

TEST(SortIdeas, ShortListsAndWholeContentSurvive) {
  std::vector<Idea> none;
  sort_ideas(none, SortOrder::Smart, kNow);
  EXPECT_TRUE(none.empty());
  std::vector<Idea> one = {make("a", "x")};
  sort_ideas(one, SortOrder::Oldest, kNow);
  EXPECT_EQ(uuids(one), V{"a"});

  // The smart order moves whole ideas, not only their keys.
  Idea a = make("a", "bad", "low");
  // Only the idea that has to move carries steps, so losing them on the way fails the whole-idea
  // comparison below.
  a.set_action_steps(std::vector<std::string>{"s"});
  Idea b = make("b", "bad", "high");
  std::vector<Idea> two = {a, b};
  sort_ideas(two, SortOrder::Smart, kNow);
  EXPECT_EQ(two[0], b);
  EXPECT_EQ(two[1], a);
}

// A stream cut to its first `limit` ideas in an order agrees with sorting
// the whole list and cutting it, ties included (equal ideas keep their
// input order), and in the order received it keeps the first `limit`.
TEST(TopIdeas, AgreesWithSortingEverything) {
  const char* priorities[] = {"high", "medium", "low", nullptr};
  std::vector<Idea> all;
  for (int i = 0; i < 40; ++i) {
    // Few distinct dates and priorities, so that many ideas tie.
    Idea idea = make("u" + std::to_string(i), "2025-0" + std::to_string(1 + i % 3) + "-01T00:00:00Z");
    // Dates repeat every 3 ideas and priorities every 4, so u0, u12, u24 and u36 tie in the
    // priority order.
    if (priorities[i % 4]) idea.set_priority(priorities[i % 4]);
    if (i % 5 == 0) idea.set_due_date("2025-03-11");
    all.push_back(std::move(idea));
  }
  for (SortOrder order : {SortOrder::Smart, SortOrder::Priority, SortOrder::Newest, SortOrder::Oldest}) {
    // Sorts a copy, since `all` must keep its arrival order for the offers below.
    auto sorted = all;
    sort_ideas(sorted, order, kNow);
    // Covers keeping nothing, a partial cut, exactly all 40 ideas and a limit beyond the list.
    for (std::size_t limit : {0u, 1u, 7u, 40u, 100u}) {
      TopIdeas top(order, limit, kNow);
      for (const Idea& idea : all) top.offer(idea);
      // Without the `min`, a limit of 100 would step past the end of the 40 sorted ideas.
      const auto expected = std::vector<Idea>(
          sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(std::min(limit, sorted.size())));
      EXPECT_EQ(uuids(top.take()), uuids(expected))
          << "order " << static_cast<int>(order) << " limit " << limit;
    }
  }
  // With no order given, arrival alone decides; oldest first would have kept u0, u3 and u6.
  TopIdeas received(std::nullopt, 3, kNow);
  for (const Idea& idea : all) received.offer(idea);
  EXPECT_EQ(uuids(received.take()), (V{"u0", "u1", "u2"}));
}

}  // namespace
}  // namespace tarrydex::domain
