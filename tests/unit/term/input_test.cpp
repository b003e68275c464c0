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

// SGR mouse reports: presses and releases of the three buttons and the
// wheel, with their cells from 0; motion and other buttons are dropped, and
// keys around a report keep their order.
TEST(KeyDecoder, MouseReports) {
  using Kind = MouseEvent::Kind;
  KeyDecoder d;
  d.feed(
      "a\x1b[<0;5;3M\x1b[<0;5;3m\x1b[<64;1;1M\x1b[<65;80;24M\x1b[<2;10;2M\x1b[<32;4;4M"
      "\x1b[<16;7;8Mb\x1b[<70;1;1M\x1b[<0;0;1M");
  std::vector<InputEvent> got;
  while (auto e = d.next_event(true)) got.push_back(*e);
  const std::vector<InputEvent> expected = {
      KeyEvent{KeyCode::Char, U'a', 0, KeyModifiers::None}, MouseEvent{Kind::Press, 0, 4, 2},
      MouseEvent{Kind::Release, 0, 4, 2}, MouseEvent{Kind::WheelUp, 0, 0, 0},
      MouseEvent{Kind::WheelDown, 0, 79, 23}, MouseEvent{Kind::Press, 2, 9, 1},
      // motion (32) dropped; Control (16) does not change the button
      MouseEvent{Kind::Press, 0, 6, 7}, KeyEvent{KeyCode::Char, U'b', 0, KeyModifiers::None},
      // a button beyond the wheel, and column 0, which no report has: dropped
  };
  EXPECT_EQ(got, expected);
  // next() is for keys: it passes over the reports.
  KeyDecoder keys;
  keys.feed("\x1b[<0;5;3Mx");
  auto k = keys.next(true);
  ASSERT_TRUE(k);
  EXPECT_EQ(describe(*k), "x");
}

}  // namespace
}  // namespace tarrydex::term
