// The e-mail line editor fed key bytes as a terminal sends them.
#include "auth/line_editor.hpp"

#include <gtest/gtest.h>

namespace tarrydex::auth {
namespace {

struct Fed {
  std::string text;
  std::size_t cursor = 0;
  LineEditor::Event last = LineEditor::Event::None;
  std::string output;
};

// Feeds a fresh editor one byte at a time and stops at the first event, so keys after an accepted
// Enter are never read; the output of the ending step is kept.
Fed feed(std::string_view keys) {
  LineEditor editor("Email: ");
  Fed fed;
  for (char c : keys) {
    auto step = editor.feed(c);
    fed.last = step.event;
    fed.output += step.output;
    if (step.event != LineEditor::Event::None) break;
  }
  fed.text = editor.text();
  fed.cursor = editor.cursor();
  return fed;
}

TEST(LineEditor, EditingKeys) {
  struct Case {
    const char* name;
    std::string keys;
    std::string text;
    std::size_t cursor;
  };
  // Some key strings are split into adjacent literals because a hex escape swallows every hex
  // digit after it: "\x7fd" would be one escape, not DEL and a d.
  const Case cases[] = {
      {"typing", "ab c", "ab c", 4},
      {"backspace DEL and BS",
       "abc\x7f"
       "d\b",
       "ab", 2},
      {"backspace removes a whole character", "x\xc3\xa9\x7f", "x", 1},
      {"backspace at start does nothing",
       "\x7f\x7f"
       "a",
       "a", 1},
      {"arrows insert mid-line", "ac\x1b[Db", "abc", 2},
      {"right arrow stops at the end",
       "a\x1b[C\x1b[C"
       "b",
       "ab", 2},
      {"home and end",
       "bc\x1b[Ha\x1b[F"
       "d",
       "abcd", 4},
      {"ctrl-a and ctrl-e",
       "bc\x01"
       "a\x05"
       "d",
       "abcd", 4},
      {"delete key", "abc\x01\x1b[3~", "bc", 0},
      {"ctrl-u kills before the cursor", "abc\x02\x15", "c", 0},
      {"ctrl-k kills after the cursor", "abc\x02\x02\x0b", "a", 1},
      {"ctrl-w kills a word", "me at example\x17", "me at ", 6},
      {"other controls are not text",
       "a\x07\x09"
       "b",
       "ab", 2},
      {"unknown escape sequences are skipped", "a\x1b[1;5Cb\x1bxc", "abc", 3},
      {"broken UTF-8 is dropped",
       "a\xc3"
       "b",
       "ab", 2},
  };
  for (const auto& c : cases) {
    auto fed = feed(c.keys);
    EXPECT_EQ(fed.text, c.text) << c.name;
    EXPECT_EQ(fed.cursor, c.cursor) << c.name;
    // feed() stops at any other event, so None also shows that the whole key string was read.
    EXPECT_EQ(fed.last, LineEditor::Event::None) << c.name;
  }
}

TEST(LineEditor, EnterNeedsText) {
  auto empty = feed("\r\n\r");
  EXPECT_EQ(empty.last, LineEditor::Event::None);
  EXPECT_EQ(empty.output, "");

  // The first Enter meets an empty line and is ignored; the spaces around the address come back
  // untrimmed.
  auto accepted = feed("\r  me@example.test \r");
  EXPECT_EQ(accepted.last, LineEditor::Event::Accept);
  EXPECT_EQ(accepted.text, "  me@example.test ");
  // Typing at the end draws just the characters; Enter ends the line.
  EXPECT_EQ(accepted.output, "  me@example.test \n");

  // Enter in mid-line draws the whole line before leaving it.
  auto mid = feed("ab\x02\n");
  EXPECT_EQ(mid.last, LineEditor::Event::Accept);
  EXPECT_EQ(mid.output.substr(mid.output.size() - 1), "\n");
  EXPECT_NE(mid.output.find("\rEmail: ab\x1b[K\n"), std::string::npos) << mid.output;
}

TEST(LineEditor, ControlDEndsOnlyAnEmptyLine) {
  EXPECT_EQ(feed("\x04").last, LineEditor::Event::EndOfInput);
  // With the cursor at the end there is nothing under it to delete. In the last case Ctrl-B first
  // steps back onto the b, and Ctrl-D removes it, leaving "a".
  auto kept = feed("ab\x04");
  EXPECT_EQ(kept.last, LineEditor::Event::None);
  EXPECT_EQ(kept.text, "ab");
  EXPECT_EQ(feed("ab\x02\x04").text, "a");
}

TEST(LineEditor, RedrawPlacesTheCursorByColumns) {
  // Two wide characters after the cursor take four columns.
  auto fed = feed("a\xe5\xad\x97\xe5\xad\x97\x01\x06");
  EXPECT_EQ(fed.cursor, 1u);
  // Ctrl-A and Ctrl-F leave the cursor just after the a. The redraw writes the prompt and text,
  // clears the rest of the row and moves back 2 characters x 2 columns = 4, not the 6 bytes they
  // take.
  const std::string tail = "\rEmail: a\xe5\xad\x97\xe5\xad\x97\x1b[K\x1b[4D";
  ASSERT_GE(fed.output.size(), tail.size());
  EXPECT_EQ(fed.output.substr(fed.output.size() - tail.size()), tail);
}

}  // namespace
}  // namespace tarrydex::auth
