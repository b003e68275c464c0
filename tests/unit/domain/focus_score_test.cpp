// The focus score with a fixed clock: each part in isolation, at its edges.
#include "domain/focus_score.hpp"

#include <date/date.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tarrydex::domain {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// Calendar date and time of day are taken as UTC; sys_days is midnight and the rest is added to
// it.
Clock::time_point at(int y, unsigned m, unsigned d, int hour, int minute = 0, int second = 0) {
  return date::sys_days{date::year{y} / date::month{m} / date::day{d}} + std::chrono::hours{hour} +
         std::chrono::minutes{minute} + std::chrono::seconds{second};
}

// Rounds down to whole seconds first, because %T would otherwise print the clock's fraction as
// well.
std::string rfc3339(Clock::time_point tp) {
  return date::format("%FT%TZ", date::floor<std::chrono::seconds>(tp));
}

// Scores 0 on every part, so a test can switch on exactly one.
Idea blank() {
  Idea idea;
  idea.set_uuid("u");
  idea.set_content("short");
  // A readable date would earn at least 2 points whatever its age, so only text that fails to
  // parse keeps this part at 0.
  idea.set_created_at("not a timestamp");
  idea.set_updated_at("not a timestamp");
  return idea;
}

// Noon on 10 March 2025, UTC; the due dates and ages in the tests below are measured from here.
const Clock::time_point kNow = at(2025, 3, 10, 12);

TEST(FocusScore, ExtremesAreZeroAndHundred) {
  EXPECT_EQ(calculate_focus_score(blank(), kNow), 0u);

  Idea best = blank();
  best.set_priority("high");
  best.set_due_date("2025-03-09");
  best.set_created_at(rfc3339(kNow - 10 * 24h));
  best.set_refinement_status("completed");
  best.set_action_steps(std::vector<std::string>{"one", "two"});
  best.set_audio_path("/audio/1.m4a");
  // The parts add up as 30 for priority, 25 for being overdue, 20 for an age of ten days, 20 for a
  // completed refinement with steps and 5 for the audio.
  EXPECT_EQ(calculate_focus_score(best, kNow), 100u);
}

TEST(FocusScore, Priority) {
  // The word must match exactly: High with a capital earns nothing, like an unknown word or none.
  const std::pair<std::optional<std::string>, unsigned> cases[] = {
      {"high", 30}, {"medium", 15}, {"low", 5}, {"High", 0}, {"urgent", 0}, {"", 0}, {std::nullopt, 0}};
  for (const auto& [priority, points] : cases) {
    Idea idea = blank();
    idea.set_priority(priority);
    EXPECT_EQ(calculate_focus_score(idea, kNow), points) << priority.value_or("(none)");
  }
}

TEST(FocusScore, DueDateBands) {
  // Bands in days from 10 March: past dates give 25, 0 to 3 days 20, 4 to 7 days 15, 8 to 30 days
  // 10, and later ones 5. So 9 April, 30 days ahead, still gives 10 and 10 April gives 5. 30
  // February has the right form but is no real day, so it gives 0.
  const std::pair<const char*, unsigned> cases[] = {{"2025-03-09", 25},
                                                    {"2020-01-01", 25},
                                                    {"2025-03-10", 20},
                                                    {"2025-03-13", 20},
                                                    {"2025-03-14", 15},
                                                    {"2025-03-17", 15},
                                                    {"2025-03-18", 10},
                                                    {"2025-04-09", 10},
                                                    {"2025-04-10", 5},
                                                    {"2031-01-01", 5},
                                                    // Only the whole text in the date form counts.
                                                    {"2025-03-01T00:00:00Z", 0},
                                                    {"2025-03-10 ", 0},
                                                    {"tomorrow", 0},
                                                    {"", 0},
                                                    {"2025-02-30", 0}};
  for (const auto& [due, points] : cases) {
    Idea idea = blank();
    idea.set_due_date(due);
    EXPECT_EQ(calculate_focus_score(idea, kNow), points) << due;
  }
}

TEST(FocusScore, TodayIsTheUtcDate) {
  Idea idea = blank();
  idea.set_due_date("2025-03-10");
  EXPECT_EQ(calculate_focus_score(idea, at(2025, 3, 10, 23, 59, 59)), 20u);
  // One second after the previous check the UTC day changes, and the same due date turns from due
  // today into overdue.
  EXPECT_EQ(calculate_focus_score(idea, at(2025, 3, 11, 0)), 25u);
  EXPECT_EQ(calculate_focus_score(idea, at(2025, 3, 10, 0)), 20u);
}

TEST(FocusScore, AgeBandsAtTheirEdges) {
  // Ages in seconds, paired around the edges of whole days: 259200 is 3 days, 691200 is 8, 1296000
  // is 15, 2678400 is 31, 5270400 is 61 and 7862400 is 91. Points rise to 20 for days 8 to 14 and
  // fall again on both sides. A negative age, a creation time in the future, scores like a new
  // idea.
  const std::pair<long, unsigned> cases[] = {
      {-10, 5},      {0, 5},       {259199, 5},    {259200, 12},
      {691199, 12},  {691200, 20}, {1295999, 20},  {1296000, 15},
      {2678399, 15}, {2678400, 8}, {5270399, 8},   {5270400, 4},
      {7862399, 4},  {7862400, 2}, {400000000, 2}, {2 * 86400 + 23 * 3600, 5}};
  for (const auto& [age, points] : cases) {
    Idea idea = blank();
    idea.set_created_at(rfc3339(kNow - std::chrono::seconds(age)));
    EXPECT_EQ(calculate_focus_score(idea, kNow), points) << age << " s, " << idea.created_at();
  }
}

TEST(FocusScore, CreatedAtFormsOfRfc3339) {
  // The age comes from the instant, after the offset is applied: 14:00 at +02:00 is 12:00 UTC,
  // three days before the fixed clock. A lower-case t or z or a space as separator is accepted,
  // but a missing zone or trailing text makes the whole value unreadable and worth 0.
  const std::pair<const char*, unsigned> cases[] = {
      {"2025-03-07T12:00:00Z", 12},       // exactly three days
      {"2025-03-07T12:00:00.500Z", 5},    // 2d 23h 59m 59.5s truncates to under three days
      {"2025-03-07T14:00:00+02:00", 12},  // the same instant as the first, by offset
      {"2025-03-07T12:00:00-02:00", 5},   // two hours later than three days ago
      {"2025-03-07t12:00:00z", 12},
      {"2025-03-07 12:00:00Z", 12},
      {"2025-03-07T12:00:00", 0},  // no zone
      {"2025-03-07", 0},
      {"2025-03-07T12:00:00Zjunk", 0},
      {"2025-13-07T12:00:00Z", 0},
      {"", 0},
      // Far outside what a count of nanoseconds holds: still an age.
      {"2263-01-01T00:00:00Z", 5},
      {"9999-12-31T23:59:59.999999999Z", 5},
      {"1677-01-01T00:00:00Z", 2},
      {"0001-01-01T00:00:00+23:59", 2}};
  for (const auto& [created, points] : cases) {
    Idea idea = blank();
    idea.set_created_at(created);
    EXPECT_EQ(calculate_focus_score(idea, kNow), points) << created;
  }
}

TEST(FocusScore, Refinement) {
  struct Case {
    std::optional<std::string> status;
    std::optional<std::vector<std::string>> steps;
    unsigned points;
  };
  // Completed gives 15 and at least one step adds 5. Steps count for nothing under another status,
  // and an empty list is treated like none.
  const Case cases[] = {{"completed", std::nullopt, 15},
                        {"completed", std::vector<std::string>{}, 15},
                        {"completed", std::vector<std::string>{"a"}, 20},
                        {"Completed", std::vector<std::string>{"a"}, 0},
                        {"processing", std::vector<std::string>{"a"}, 0},
                        {std::nullopt, std::vector<std::string>{"a"}, 0}};
  for (const auto& c : cases) {
    Idea idea = blank();
    idea.set_refinement_status(c.status);
    idea.set_action_steps(c.steps);
    EXPECT_EQ(calculate_focus_score(idea, kNow), c.points) << c.status.value_or("(none)");
  }
}

TEST(FocusScore, SubstanceCountsBytes) {
  Idea idea = blank();
  // The limit is exclusive: 500 bytes earn nothing, 501 earn 5.
  idea.set_content(std::string(500, 'x'));
  EXPECT_EQ(calculate_focus_score(idea, kNow), 0u);
  idea.set_content(std::string(501, 'x'));
  EXPECT_EQ(calculate_focus_score(idea, kNow), 5u);
  // 251 two-byte letters: 251 characters, 502 bytes.
  std::string letters;
  for (int i = 0; i < 251; ++i) letters += "\xc3\xa9";
  idea.set_content(letters);
  EXPECT_EQ(calculate_focus_score(idea, kNow), 5u);

  // Starts afresh so the long content above cannot supply the 5 points that the audio path is
  // tested for.
  idea = blank();
  // An empty path counts as no audio, although the field is set.
  idea.set_audio_path("");
  EXPECT_EQ(calculate_focus_score(idea, kNow), 0u);
  idea.set_audio_path("a");
  EXPECT_EQ(calculate_focus_score(idea, kNow), 5u);
  idea.set_content(std::string(600, 'x'));  // both reasons still give 5 once
  EXPECT_EQ(calculate_focus_score(idea, kNow), 5u);
}

}  // namespace
}  // namespace tarrydex::domain
