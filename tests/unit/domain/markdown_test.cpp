// The markdown document, byte for byte.
#include "domain/markdown.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarrydex::domain {
namespace {

// The starting point for the tests below: optional fields stay unset, so each test shows the
// effect of just the ones it sets.
Idea required_only() {
  Idea idea;
  idea.set_id(1);
  idea.set_uuid("U");
  idea.set_user_id(2);
  idea.set_content("Measure soil moisture");
  idea.set_created_at("2025-01-10T08:00:00Z");
  idea.set_updated_at("2025-01-11T08:00:00Z");
  return idea;
}

TEST(Markdown, ExampleDocument) {
  Idea idea = required_only();
  idea.set_summary_title("Garden sensor");
  idea.set_refinement_summary("Cheap sensor network");
  idea.set_action_steps(std::vector<std::string>{"Buy sensors", "Write logger"});
  idea.set_priority("high");
  idea.set_refinement_status("completed");
  idea.set_completed_at("2025-02-01T12:30:00Z");
  // Fields the document does not read.
  idea.set_audio_path("/a.m4a");
  idea.set_synced_at("2025-02-02T00:00:00Z");

  // Sections whose fields are unset, such as the refined version and the key questions, do not
  // appear at all. The metadata shows the completion time as a day only but the creation time in
  // full, and the status completed is worded as Refined.
  const std::string expected =
      "# Garden sensor\n"
      "\n"
      "## Original Idea\n"
      "\n"
      "Measure soil moisture\n"
      "\n"
      "## Summary\n"
      "\n"
      "Cheap sensor network\n"
      "\n"
      "## Action Steps\n"
      "\n"
      "- Buy sensors\n"
      "- Write logger\n"
      "\n"
      "## Metadata\n"
      "\n"
      "- Priority: high\n"
      "- Due: None\n"
      "- Created: 2025-01-10T08:00:00Z\n"
      "- Status: Refined\n"
      "- **Completed:** 2025-02-01\n"
      "- UUID: U\n";
  EXPECT_EQ(idea_to_markdown(idea), expected);
  EXPECT_EQ(idea_to_markdown(idea), idea_to_markdown(idea));
}

TEST(Markdown, AllOptionalFieldsAbsent) {
  EXPECT_EQ(idea_to_markdown(required_only()),
            "# Untitled Idea\n\n"
            "## Original Idea\n\nMeasure soil moisture\n\n"
            "## Metadata\n\n"
            "- Priority: None\n"
            "- Due: None\n"
            "- Created: 2025-01-10T08:00:00Z\n"
            "- Status: Not refined\n"
            "- **Completed:** No\n"
            "- UUID: U\n");
}

TEST(Markdown, EverySectionInOrderAndEmptyOnesLeftOut) {
  Idea idea = required_only();
  // Set but empty is not the same as unset: the title line stays bare instead of reading Untitled
  // Idea, and the empty priority prints nothing instead of None.
  idea.set_summary_title("");
  idea.set_content("First paragraph.\n\nSecond *paragraph*.");
  idea.set_refined_content("Refined");
  idea.set_refinement_summary("");
  // An empty list drops its section, heading included, as the empty summary does. An empty entry
  // within a filled list is kept as a bare dash, as the creative angles show.
  idea.set_action_steps(std::vector<std::string>{});
  idea.set_creative_angles(std::vector<std::string>{"Angle", ""});
  idea.set_key_questions(std::vector<std::string>{"Why?"});
  idea.set_priority("");
  idea.set_due_date("2025-04-01");
  idea.set_refinement_status("processing");
  EXPECT_EQ(idea_to_markdown(idea),
            "# \n\n"
            "## Original Idea\n\nFirst paragraph.\n\nSecond *paragraph*.\n\n"
            "## Refined Version\n\nRefined\n\n"
            "## Creative Angles\n\n- Angle\n- \n\n"
            "## Key Questions\n\n- Why?\n\n"
            "## Metadata\n\n"
            "- Priority: \n"
            "- Due: 2025-04-01\n"
            "- Created: 2025-01-10T08:00:00Z\n"
            "- Status: processing\n"
            "- **Completed:** No\n"
            "- UUID: U\n");
}

// Returns the first line that begins with the prefix, without its newline. Searching for a newline
// plus the prefix ties the match to a line start, so the document's very first line is never
// found.
std::string metadata_line(const std::string& doc, const std::string& prefix) {
  auto pos = doc.find("\n" + prefix);
  if (pos == std::string::npos) return "(missing)";
  auto end = doc.find('\n', pos + 1);
  // pos is the newline before the line and end the one after it; the length end - pos - 1 leaves
  // both out.
  return doc.substr(pos + 1, end - pos - 1);
}

TEST(Markdown, StatusWord) {
  // Only the exact word completed is replaced by Refined. Completed with a capital passes through
  // as it is, and an empty status leaves the line empty after the colon instead of reading Not
  // refined.
  const std::pair<const char*, const char*> cases[] = {
      {"completed", "- Status: Refined"}, {"Completed", "- Status: Completed"}, {"", "- Status: "}};
  for (const auto& [status, line] : cases) {
    Idea idea = required_only();
    idea.set_refinement_status(status);
    EXPECT_EQ(metadata_line(idea_to_markdown(idea), "- Status:"), line) << status;
  }
}

TEST(Markdown, CompletedShowsTheFirstTenBytes) {
  // The value is cut, not parsed as a date: 2025 stays as it is and the trailing X is dropped. In
  // the last row the letter fills bytes 10 and 11, so the cut at 10 moves back to 9 and leaves the
  // nine digits.
  const std::pair<std::string, std::string> cases[] = {
      {"2025-02-01T12:30:00Z", "2025-02-01"},
      {"2025-02-01", "2025-02-01"},
      {"2025-02-01X", "2025-02-01"},
      {"2025", "2025"},
      {"", ""},
      // A cut inside a two-byte letter keeps the whole letter out.
      {"123456789\xc3\xa9xyz", "123456789"}};
  for (const auto& [completed, shown] : cases) {
    Idea idea = required_only();
    idea.set_completed_at(completed);
    EXPECT_EQ(metadata_line(idea_to_markdown(idea), "- **Completed:**"), "- **Completed:** " + shown)
        << completed;
  }
}

}  // namespace
}  // namespace tarrydex::domain
