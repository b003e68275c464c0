#include "core/text.hpp"

#include <gtest/gtest.h>

namespace tarrydex::text {
namespace {

TEST(Utf8, Validity) {
  EXPECT_TRUE(is_valid_utf8("café ✓ 日本"));
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("ab\xc3"));        // truncated sequence
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
}

TEST(DisplayWidth, CountsColumns) {
  EXPECT_EQ(display_width("abc"), 3u);
  EXPECT_EQ(display_width("日本"), 4u);
  EXPECT_EQ(display_width("e\xcc\x81"), 1u);  // e + combining acute
  EXPECT_EQ(display_width("café"), 4u);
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
