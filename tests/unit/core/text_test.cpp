#include "core/text.hpp"

#include <gtest/gtest.h>

#include "core/text_width.hpp"

namespace tarrydex::text {
namespace {

TEST(Utf8, Validity) {
  EXPECT_TRUE(is_valid_utf8("café ✓ 日本"));
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("ab\xc3"));        // truncated sequence
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
}

// A terminal draws a grapheme cluster in one or two columns, whatever the
// code points that make it: counted per code point, every one of these
// would misalign the column after it.
TEST(DisplayWidth, CountsColumnsPerGraphemeCluster) {
  struct Case {
    const char* text;
    std::size_t width;
  };
  const Case cases[] = {
      {"abc", 3},
      {"日本", 4},
      {"e\u0301", 1},  // e + combining acute
      {"café", 4},
      {"\u2764\uFE0F", 2},                                // heart in its emoji form
      {"\u2764", 1},                                      // ... and in its text form
      {"1\uFE0F\u20E3", 2},                               // keycap
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 2},  // a family, joined
      {"\U0001F44D\U0001F3FB", 2},                        // skin tone
      {"\U0001F1E9\U0001F1EA", 2},                        // a flag
      {"\U0001F1E9", 1},                                  // half a flag
      {"\U0001F1E9\U0001F1EA\U0001F1EB", 3},              // a flag and a half
      {"\u1100\u1161\u11A8", 2},                          // a syllable of jamo
      {"a\x1b[2Jb\u200B", 5},                             // controls and zero width take none
  };
  for (const Case& c : cases) EXPECT_EQ(display_width(c.text), c.width) << c.text;
}

TEST(Clusters, CutsMoveBackToTheClusterStart) {
  const std::string family = "ab\U0001F468\u200D\U0001F469z";  // the family starts at 2, ends at 13
  EXPECT_EQ(cluster_start_at_or_before(family, 2), 2u);
  EXPECT_EQ(cluster_start_at_or_before(family, 6), 2u);
  EXPECT_EQ(cluster_start_at_or_before(family, 12), 2u);
  EXPECT_EQ(cluster_start_at_or_before(family, 13), 13u);
  EXPECT_EQ(cluster_start_at_or_before(family, 99), family.size());
  EXPECT_EQ(cluster_start_at_or_before("", 0), 0u);
}

// A cell keeps a bounded part of its cluster, cut on a character boundary.
TEST(Clusters, ACellKeepsAtMostItsShareOfACluster) {
  std::string marks = "x";
  for (int i = 0; i < 1000; ++i) marks += "\u0301";  // two bytes each
  EXPECT_EQ(next_cluster(marks, 0).end, marks.size());
  EXPECT_EQ(cell_symbol(marks), marks.substr(0, 31));  // x and 15 marks; a 16th would need byte 33
  const std::string short_one = "\U0001F468\u200D\U0001F469";
  EXPECT_EQ(cell_symbol(short_one), short_one);
}

TEST(Neutralize, ControlsBecomeVisible) {
  EXPECT_EQ(neutralize_controls("a\x1b]0;x\x07z"), "a^[]0;x^Gz");
  EXPECT_EQ(neutralize_controls("tab\tand\nline"), "tab\tand\nline");
  EXPECT_EQ(neutralize_controls("del\x7f"), "del^?");
  EXPECT_EQ(neutralize_controls("csi\xc2\x9b"
                                "2J"),
            "csiM-^[2J");
  EXPECT_EQ(neutralize_controls("cr\r"), "cr^M");
  EXPECT_EQ(neutralize_controls("bad\xff"), "bad\xef\xbf\xbd");
  EXPECT_EQ(neutralize_controls("ünïcödé ✓"), "ünïcödé ✓");
}

// Characters that turn the rest of a line around or end it: a title cut
// before its closing mark would reverse the table's following columns.
TEST(Neutralize, ReorderingAndSeparatorsBecomeVisible) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"a\u202Ab\u202Bc\u202Cd\u202De\u202Ef", "a<U+202A>b<U+202B>c<U+202C>d<U+202D>e<U+202E>f"},
      {"\u2066x\u2067y\u2068z\u2069", "<U+2066>x<U+2067>y<U+2068>z<U+2069>"},
      {"line\u2028para\u2029", "line<U+2028>para<U+2029>"},
      // Their neighbours, and the marks that embed nothing, stay as they are.
      {"\u2027\u202F\u2065\u206A\u200E\u200F\u05D0", "\u2027\u202F\u2065\u206A\u200E\u200F\u05D0"},
  };
  for (const Case& c : cases) EXPECT_EQ(neutralize_controls(c.text), c.shown) << c.text;
}

// Cuts count characters, never bytes: a cut inside a character would leave
// half of it on screen or in a shell's completion list.
TEST(FirstChars, CutsWholeCharacters) {
  EXPECT_EQ(first_chars("2026-01-15T10:00:00Z", 10), "2026-01-15");
  EXPECT_EQ(first_chars("Straße", 5), "Straß");
  EXPECT_EQ(first_chars("日本語", 2), "日本");
  EXPECT_EQ(first_chars("short", 50), "short");
  EXPECT_EQ(first_chars("", 3), "");
  const std::string stray = std::string("a\xff") + "b";
  EXPECT_EQ(first_chars(stray, 2), "a\xff");  // a stray byte counts as one
}

}  // namespace
}  // namespace tarrydex::text
