/*
 * Pins the exact text the formatting functions produce for an idea: shortened titles, the status
 * word, the table, the single page and the export file name. The tests set idea fields in memory
 * and mostly compare whole strings, so one changed space, frame dash or escape sequence fails
 * them. Three units of length must be kept apart here: truncation counts code points, table cells
 * count terminal columns, and file names count bytes. The tests share no state and can run in any
 * order.
 */
#include "cli/ideas_format.hpp"

#include <gtest/gtest.h>

#include "domain/words.hpp"

namespace tarrydex::cli::format {
namespace {

Idea make(std::string uuid, std::string content, std::string created) {
  Idea i;
  i.set_uuid(std::move(uuid));
  i.set_content(std::move(content));
  i.set_created_at(std::move(created));
  // Reads the date back from the idea because the parameter was moved from on the line before.
  i.set_updated_at(i.created_at());
  return i;
}

TEST(Truncate, ByScalarValues) {
  struct Case {
    const char* text;
    std::size_t max;
    const char* expected;
  };
  // The three dots count towards the limit: "abcdef" with 5 keeps 5 - 3 = 2 characters. A limit
  // below 3 still gives all three dots, so the result can be longer than the limit, but a text
  // that fits is returned unchanged.
  const Case cases[] = {
      {"abcdef", 5, "ab..."},
      {"abcde", 5, "abcde"},
      {"abcdef", 2, "..."},
      {"abcdef", 0, "..."},
      {"", 0, ""},
      {"äöüßé", 5, "äöüßé"},
      {"äöüßéx", 5, "äö..."},
      {"日本語テキスト", 6, "日本語..."},
      // A cut inside a grapheme cluster moves back to the cluster's start.
      {"abe\u0301cde", 6, "ab..."},
      {"ab\u2764\uFE0Fcde", 6, "ab..."},
      {"ab\U0001F1E9\U0001F1EAcdef", 6, "ab..."},
      {"ab\U0001F468\u200D\U0001F469\u200D\U0001F467xyz", 6, "ab..."},
      {"ab\u1100\u1161\u11A8cd", 6, "ab..."},
      {"abc\U0001F1E9\U0001F1EAdefg", 6, "abc..."},  // a cut between clusters stays
  };
  for (const auto& c : cases) EXPECT_EQ(truncate(c.text, c.max), c.expected) << c.text << " " << c.max;
  // 57 kept characters plus 3 dots make exactly 60.
  const std::string seventy(70, 'x');
  EXPECT_EQ(truncate(seventy, 60), std::string(57, 'x') + "...");
  // With a limit of 50 the cut would fall after 47 characters, inside the only cluster, so it
  // moves back to the start and nothing but the dots is left.
  std::string accents = "x";
  for (int i = 0; i < 60; ++i) accents += "\u0301";
  EXPECT_EQ(truncate(accents, 50), "...");  // one cluster of 61 characters
}

TEST(StatusWord, FromCompletionAndRefinement) {
  Idea i = make("u", "c", "2025-01-01T00:00:00Z");
  EXPECT_EQ(domain::status_word(i), "-");
  i.set_refinement_status("completed");
  EXPECT_EQ(domain::status_word(i), "refined");
  // Only the exact lowercase "completed" becomes "refined"; other spellings and values pass
  // through as they are.
  i.set_refinement_status("Completed");
  EXPECT_EQ(domain::status_word(i), "Completed");
  i.set_refinement_status("pending");
  EXPECT_EQ(domain::status_word(i), "pending");
  // The completion date wins over the refinement status, which is still "pending" here.
  i.set_completed_at("2025-01-02T00:00:00Z");
  EXPECT_EQ(domain::status_word(i), "done");
}

TEST(IdeasTable, RoundedFrameWidthsAndPadding) {
  Idea a = make("0f3c9a1b-1111-2222-3333-444444444444", "long content", "2025-01-10T08:00:00Z");
  a.set_summary_title("Garden sensor");
  a.set_priority("high");
  a.set_refinement_status("completed");
  // Without a summary title the table shows the content; the first idea has both and shows only
  // the title.
  Idea b = make("7d21e4aa-1111-2222-3333-444444444444", "Call the bank", "2025-01-08T08:00:00Z");
  b.set_completed_at("2025-01-09T00:00:00Z");
  // A column is as wide as its widest cell, header included, plus a space on each side: 13 for
  // "Garden sensor" gives 15 frame dashes, while "Priority" is wider than its values and gives 10.
  // The uuid is cut to 8 characters and the dates to the day.
  EXPECT_EQ(ideas_table({a, b}),
            "╭──────────┬───────────────┬──────────┬─────────┬────────────╮\n"
            "│ UUID     │ Title         │ Priority │ Status  │ Created    │\n"
            "├──────────┼───────────────┼──────────┼─────────┼────────────┤\n"
            "│ 0f3c9a1b │ Garden sensor │ high     │ refined │ 2025-01-10 │\n"
            "│ 7d21e4aa │ Call the bank │ -        │ done    │ 2025-01-08 │\n"
            "╰──────────┴───────────────┴──────────┴─────────┴────────────╯");
}

TEST(IdeasTable, WidthIsDisplayColumnsAndControlsAreHarmless) {
  Idea wide = make("aaaaaaaa-b", "x", "2025-01-10");
  wide.set_summary_title("日本");  // two characters, four columns
  Idea esc = make("bbbbbbbb-c", "x", "2025-01-10");
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, "\x07b"
  // would be read as a single escape.
  esc.set_summary_title(
      "a\x1b]0;pwn\x07"
      "b");
  const std::string t = ideas_table({wide, esc});
  EXPECT_EQ(t.find('\x1b'), std::string::npos);
  EXPECT_EQ(t.find('\x07'), std::string::npos);
  // The column is as wide as "a^[]0;pwn^Gb" (12); the wide title is padded by columns.
  EXPECT_NE(t.find("│ 日本         │"), std::string::npos) << t;
  EXPECT_NE(t.find("│ a^[]0;pwn^Gb │"), std::string::npos) << t;
}

// The columns are as wide as a terminal draws the titles: a cluster is one
// or two columns, whatever code points make it.
TEST(IdeasTable, WidthIsCountedPerGraphemeCluster) {
  std::vector<Idea> ideas;
  for (const auto& [uuid, title] : std::vector<std::pair<std::string, std::string>>{
           {"aaaaaaaa-1", "I \u2764\uFE0F tea"},
           {"bbbbbbbb-2", "\U0001F468\u200D\U0001F469\u200D\U0001F467 home"},
           {"cccccccc-3", "\U0001F1E9\U0001F1EA trip"},
           {"dddddddd-4", "\u1100\u1161\u11A8 jamo"}}) {
    Idea i = make(uuid, "x", "2025-01-10");
    i.set_summary_title(title);
    ideas.push_back(std::move(i));
  }
  // "I", a space, the two-column heart, a space and "tea" make 8 columns, which sets the width.
  // The other titles take 2 + 1 + 4 = 7 and get one more space of padding. The family emoji is
  // five code points but still counts as 2.
  EXPECT_EQ(
      ideas_table(ideas),
      "╭──────────┬──────────┬──────────┬────────┬────────────╮\n"
      "│ UUID     │ Title    │ Priority │ Status │ Created    │\n"
      "├──────────┼──────────┼──────────┼────────┼────────────┤\n"
      "│ aaaaaaaa │ I \u2764\uFE0F tea │ -        │ -      │ 2025-01-10 │\n"
      "│ bbbbbbbb │ \U0001F468\u200D\U0001F469\u200D\U0001F467 home  │ -        │ -      │ 2025-01-10 │\n"
      "│ cccccccc │ \U0001F1E9\U0001F1EA trip  │ -        │ -      │ 2025-01-10 │\n"
      "│ dddddddd │ \u1100\u1161\u11A8 jamo  │ -        │ -      │ 2025-01-10 │\n"
      "╰──────────┴──────────┴──────────┴────────┴────────────╯");
}

TEST(IdeaPage, SectionsRuleAndMetadata) {
  // With no summary title the page is headed "Untitled Idea", unlike the table, which falls back
  // to the content.
  Idea i = make("0f3c9a1b-1111", "Raw idea", "2025-01-10T08:00:00Z");
  i.set_refined_content("Refined");
  i.set_refinement_summary("");  // empty sections are left out
  i.set_action_steps(std::vector<std::string>{"one", "two"});
  // A list that is set but empty leaves out its heading too.
  i.set_key_questions(std::vector<std::string>{});
  i.set_completed_at("2025-02-01T10:00:00Z");
  const Output plain(stdout, stderr, false);
  EXPECT_EQ(
      idea_page(i, plain),
      "Untitled Idea\n\nRaw idea\n\nRefined Version\nRefined\n\nAction Steps\n  1. one\n  2. two\n\n" +
          std::string() + "────────────────────────────────────────\n" +
          "UUID: 0f3c9a1b-1111 | Priority: - | Status: done | Created: 2025-01-10\nCompleted: 2025-02-01\n");
  const Output color(stdout, stderr, true);
  const std::string styled = idea_page(i, color);
  // Searching backwards from position 0 can match only at the very start, so this checks a prefix.
  // One reset ends both bold and underline.
  EXPECT_EQ(styled.rfind("\x1b[1m\x1b[4mUntitled Idea\x1b[0m\n", 0), 0u);
  EXPECT_NE(styled.find("\x1b[36m\x1b[1mRefined Version\x1b[0m"), std::string::npos);
  EXPECT_NE(styled.find("UUID: \x1b[2m0f3c9a1b-1111\x1b[0m |"), std::string::npos);
}

TEST(ExportFileName, LowercaseAndDashes) {
  const std::string a252(252, 'a');
  std::string e125;
  // Each "é" is two bytes, so "a" and 125 of them make 251. One more would need 253, over the 252
  // that ".md" leaves free, and is dropped whole.
  for (int i = 0; i < 125; ++i) e125 += "é";
  struct Case {
    std::optional<std::string> title;
    std::string expected;
    // Rows that give no uuid use this one; its first 8 characters appear in the fallback names.
    std::string uuid = "0f3c9a1b-2222-4333-8444-555555555555";
  };
  // Each unsuitable character becomes its own dash, so ": " gives two, and dashes at either end
  // are trimmed. A missing title gives plain "idea.md", while a title that is present but leaves
  // nothing takes the uuid. In the last row, 251 letters and a space fill the 252 bytes, and the
  // dash made from the space is then removed.
  const Case cases[] = {
      {"Garden Sensor: Mk II!", "garden-sensor--mk-ii.md"},
      {std::nullopt, "idea.md"},
      {"Café Ideen", "café-ideen.md"},
      {"--Ship it--", "ship-it.md"},
      {"ÄRGER über 2 Äpfel", "ärger-über-2-äpfel.md"},
      {"../../etc/passwd", "etc-passwd.md"},
      {"ΟΔΟΣ", "οδος.md"},
      // Titles that leave no name would all be the hidden ".md": the uuid
      // tells them apart (and cannot name another directory either).
      {"!!!", "idea-0f3c9a1b.md"},
      {".", "idea-0f3c9a1b.md"},
      {"..", "idea-0f3c9a1b.md"},
      {"--", "idea-0f3c9a1b.md"},
      {"", "idea-0f3c9a1b.md"},
      {"\u0301\u0301\u0301", "idea-0f3c9a1b.md"},  // only combining marks
      {"\u202E", "idea-0f3c9a1b.md"},
      {".", "idea-------x.md", "../../x"},
      // At most 255 bytes with ".md", cut on a character boundary, with no
      // dash left before the extension.
      {std::string(300, 'A'), a252 + ".md"},
      {"a" + e125 + "é and more", "a" + e125 + ".md"},
      {std::string(251, 'a') + " b", std::string(251, 'a') + ".md"},
  };
  for (const auto& c : cases) {
    Idea i = make(c.uuid, "c", "2025");
    i.set_summary_title(c.title);
    const std::string name = export_file_name(i);
    // Shows only the first 20 bytes of the title, to keep the 300-letter case readable on failure.
    EXPECT_EQ(name, c.expected) << (c.title ? c.title->substr(0, 20) : "(none)");
    // size() counts bytes, which is the unit of the limit, not characters.
    EXPECT_LE(name.size(), 255u);
  }
}

}  // namespace
}  // namespace tarrydex::cli::format
