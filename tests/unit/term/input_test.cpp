/*
 * Feeds raw terminal bytes to a KeyDecoder and compares the keys that come out. Complete inputs
 * are decoded in one go and checked by their described names; a second test hands over a sequence
 * byte by byte and checks that next() withholds the key until its last byte is in.
 */
#include "term/input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarrydex::term {
namespace {

// All bytes go in before the first next(), so bytes still held back when flush is false show up as
// a missing key.
std::vector<std::string> decode_all(std::string_view bytes, bool flush) {
  KeyDecoder d;
  d.feed(bytes);
  std::vector<std::string> out;
  while (auto k = d.next(flush)) out.push_back(describe(*k));
  return out;
}

TEST(KeyDecoder, DecodesWhatTerminalsSend) {
  struct Case {
    std::string bytes;
    std::vector<std::string> keys;
  };
  // In the modified keys the second parameter is one plus the modifier bits (1 Shift, 2 Alt, 4
  // Ctrl), so 5 reads as Ctrl.
  const Case cases[] = {
      {"q1/", {"q", "1", "/"}},
      {"\r\n\t", {"Enter", "Enter", "Tab"}},
      {"\x7f\x08", {"Backspace", "Backspace"}},
      {"\x03\x01\x1a", {"Ctrl+c", "Ctrl+a", "Ctrl+z"}},
      {"\x1b[Z", {"BackTab"}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {"Up", "Down", "Right", "Left"}},
      {"\x1bOA\x1bOD\x1bOH\x1bOF", {"Up", "Left", "Home", "End"}},
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~", {"Home", "End", "Home", "End"}},
      {"\x1b[5~\x1b[6~\x1b[3~\x1b[2~", {"PageUp", "PageDown", "Delete", "Insert"}},
      {"\x1bOP\x1b[15~\x1b[24~", {"F1", "F5", "F12"}},
      {"\x1b[1;5A\x1b[1;2C\x1b[3;3~", {"Ctrl+Up", "Shift+Right", "Alt+Delete"}},
      {"é漢😀", {"é", "漢", "😀"}},
      {"\x1bx", {"Alt+x"}},
      {"\x1b\x1b[A", {"Esc", "Up"}},
      {"\x1b[200~x", {"x"}},  // an unknown sequence is dropped whole
  };
  // substr(1) throws on an empty string, so each case needs at least one byte.
  for (const auto& c : cases) EXPECT_EQ(decode_all(c.bytes, false), c.keys) << c.bytes.substr(1);
}

TEST(KeyDecoder, WaitsForTheRestOfASequenceUnlessInputPaused) {
  KeyDecoder d;
  d.feed("\x1b");
  EXPECT_FALSE(d.next(false).has_value());
  EXPECT_TRUE(d.pending());
  d.feed("[");
  EXPECT_FALSE(d.next(false).has_value());
  d.feed("B");
  auto k = d.next(false);
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k->code, KeyCode::Down);
  EXPECT_FALSE(d.pending());

  // A lone ESC once input has paused is the Esc key.
  EXPECT_EQ(decode_all("\x1b", true), std::vector<std::string>{"Esc"});
  // A split UTF-8 character is completed by the next read.
  d.feed("\xc3");
  EXPECT_FALSE(d.next(false).has_value());
  d.feed("\xa9");
  k = d.next(false);
  ASSERT_TRUE(k.has_value());
  EXPECT_TRUE(k->is_char(U'é'));
}

}  // namespace
}  // namespace tarrydex::term
