// Input events and the decoder that turns the bytes a terminal sends in raw
// mode into key events: characters (UTF-8) with their modifiers, Enter, Tab,
// BackTab, Esc, Backspace, arrows, Home, End, Page Up/Down, Delete, Insert,
// F1..F12, and Control with a letter (reported as the lower-case letter with
// the Control modifier). CSI and SS3 sequences are understood, including the
// xterm modifier parameter ("ESC [ 1 ; 5 A" is Control+Up).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tarrydex::term {

enum class KeyCode : std::uint8_t {
  Char,  // see KeyEvent::ch
  Enter,
  Tab,
  BackTab,
  Esc,
  Backspace,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Delete,
  Insert,
  F,  // see KeyEvent::f (1..12)
};

enum class KeyModifiers : std::uint8_t { None = 0, Shift = 1, Alt = 2, Control = 4 };
constexpr KeyModifiers operator|(KeyModifiers a, KeyModifiers b) {
  return static_cast<KeyModifiers>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool has(KeyModifiers set, KeyModifiers m) {
  return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(m)) != 0;
}

struct KeyEvent {
  KeyCode code = KeyCode::Char;
  char32_t ch = 0;     // the character, for KeyCode::Char
  std::uint8_t f = 0;  // the function key number, for KeyCode::F
  KeyModifiers modifiers = KeyModifiers::None;

  bool is_char(char32_t c) const { return code == KeyCode::Char && ch == c; }
  bool operator==(const KeyEvent&) const = default;
};

struct ResizeEvent {
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  // The screen's contents were lost (the program was stopped and
  // continued), whether or not its size changed: draw now, and whole.
  bool lost = false;
  bool operator==(const ResizeEvent&) const = default;
};

// A mouse report (SGR encoding, ESC [ < b ; x ; y M or m), when the
// terminal was asked for them: a button pressed or let go, or the wheel.
struct MouseEvent {
  enum class Kind : std::uint8_t { Press, Release, WheelUp, WheelDown };
  Kind kind = Kind::Press;
  std::uint8_t button = 0;  // 0 left, 1 middle, 2 right (Press and Release)
  std::uint16_t x = 0;      // the cell, from 0 at the left
  std::uint16_t y = 0;      // and from 0 at the top
  bool operator==(const MouseEvent&) const = default;
};

using Event = std::variant<KeyEvent, ResizeEvent, MouseEvent>;
// What the decoder takes out of the bytes.
using InputEvent = std::variant<KeyEvent, MouseEvent>;

// A readable name such as "Ctrl+c", "Up", "F5", "é" (for logs and the demo).
std::string describe(const KeyEvent& key);

class KeyDecoder {
 public:
  // Adds bytes read from the terminal.
  void feed(std::string_view bytes);
  // The next complete key, if any. With `flush` the input is known to have
  // paused: an incomplete sequence is decoded as what it holds so far (a
  // lone ESC becomes Esc) instead of waiting for more bytes.
  std::optional<KeyEvent> next(bool flush = false);
  // The same, mouse reports included (next() skips them).
  std::optional<InputEvent> next_event(bool flush = false);
  // Whether bytes are waiting that may start a longer sequence.
  bool pending() const { return !buf_.empty(); }

 private:
  std::string buf_;
};

}  // namespace tarrydex::term
