/*
 * Decodes raw terminal bytes into key and mouse events. Bytes gather in one buffer and next_event
 * works on its front: an ESC opens a control sequence, an Alt combination or a lone Esc, a byte
 * below 0x80 is a key by itself, and the rest is read as UTF-8. A sequence split over two reads
 * stays in the buffer until its remainder arrives or the caller flushes. The small functions at
 * the top map finished sequences to events, and describe turns a key back into readable text.
 */
#include "term/input.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/text.hpp"

namespace tarrydex::term {

namespace {

KeyEvent key(KeyCode c, KeyModifiers m = KeyModifiers::None) { return KeyEvent{c, 0, 0, m}; }
KeyEvent chr(char32_t c, KeyModifiers m = KeyModifiers::None) { return KeyEvent{KeyCode::Char, c, 0, m}; }
KeyEvent fkey(int n, KeyModifiers m = KeyModifiers::None) {
  return KeyEvent{KeyCode::F, 0, static_cast<std::uint8_t>(n), m};
}

// xterm encodes modifiers as 1 + (shift | alt << 1 | ctrl << 2).
KeyModifiers xterm_modifiers(int param) {
  // A missing parameter reads as 0 and a plain key as 1, so both mean no modifier. For example 6
  // gives bits 5, which is Shift and Control; bits above the third are ignored.
  if (param < 2) return KeyModifiers::None;
  int bits = param - 1;
  auto m = KeyModifiers::None;
  if (bits & 1) m = m | KeyModifiers::Shift;
  if (bits & 2) m = m | KeyModifiers::Alt;
  if (bits & 4) m = m | KeyModifiers::Control;
  return m;
}

// Serves CSI and SS3 alike: ESC [ A and ESC O A both give Up. An unknown letter gives nullopt, on
// which next_event drops the sequence.
std::optional<KeyEvent> letter_key(char final_byte, KeyModifiers m) {
  switch (final_byte) {
    case 'A':
      return key(KeyCode::Up, m);
    case 'B':
      return key(KeyCode::Down, m);
    case 'C':
      return key(KeyCode::Right, m);
    case 'D':
      return key(KeyCode::Left, m);
    case 'H':
      return key(KeyCode::Home, m);
    case 'F':
      return key(KeyCode::End, m);
    case 'P':
      return fkey(1, m);
    case 'Q':
      return fkey(2, m);
    case 'R':
      return fkey(3, m);
    case 'S':
      return fkey(4, m);
    case 'Z':
      return key(KeyCode::BackTab, m);
    default:
      return std::nullopt;
  }
}

std::optional<KeyEvent> tilde_key(int n, KeyModifiers m) {
  switch (n) {
    // Home and End each have two numbers, as terminals differ in which they send.
    case 1:
    case 7:
      return key(KeyCode::Home, m);
    case 2:
      return key(KeyCode::Insert, m);
    case 3:
      return key(KeyCode::Delete, m);
    case 4:
    case 8:
      return key(KeyCode::End, m);
    case 5:
      return key(KeyCode::PageUp, m);
    case 6:
      return key(KeyCode::PageDown, m);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return fkey(n - 10, m);
    // The numbering skips 16 and 22, so the offset grows by one after each gap: 15 is F5, 17 is
    // F6, 21 is F10 and 23 is F11.
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return fkey(n - 11, m);
    case 23:
    case 24:
      return fkey(n - 12, m);
    default:
      return std::nullopt;
  }
}

// A single byte below 0x80 that is not part of an escape sequence.
KeyEvent plain_byte(unsigned char b) {
  switch (b) {
    // These cases must come before the Control ranges below, which also cover CR, LF, Tab and
    // 0x08. Control+M is therefore reported as Enter and Control+H as Backspace.
    case '\r':
    case '\n':
      return key(KeyCode::Enter);
    case '\t':
      return key(KeyCode::Tab);
    case 0x7F:
    case 0x08:
      return key(KeyCode::Backspace);
    case 0x1B:
      return key(KeyCode::Esc);
    case 0x00:
      return chr(U' ', KeyModifiers::Control);
    default:
      break;
  }
  // 0x03 becomes 'a' + 2, Control+c; in the next range 0x1C becomes Control+4 and 0x1F Control+7.
  if (b >= 0x01 && b <= 0x1A) return chr(U'a' + (b - 1), KeyModifiers::Control);
  if (b >= 0x1C && b <= 0x1F) return chr(U'4' + (b - 0x1C), KeyModifiers::Control);
  return chr(b);
}

// "b;x;y" of an SGR mouse report; none for motion and for what is not one.
std::optional<MouseEvent> sgr_mouse(const std::string& params, bool press) {
  int b = 0, x = 0, y = 0;
  char end = 0;
  // The trailing %c matches only if something follows the third number, so a result of exactly 3
  // means three numbers and nothing after them. Reports count cells from 1, and the bounds keep x
  // - 1 and y - 1 within 16 bits.
  if (std::sscanf(params.c_str(), "%d;%d;%d%c", &b, &x, &y, &end) != 3 || x < 1 || y < 1 || x > 65535 ||
      y > 65535 || b < 0) {
    return std::nullopt;
  }
  if ((b & 32) != 0) return std::nullopt;  // motion with a button held
  MouseEvent m;
  m.x = static_cast<std::uint16_t>(x - 1);
  m.y = static_cast<std::uint16_t>(y - 1);
  const int button = b & ~(4 | 8 | 16);  // without Shift, Alt, Control
  // The wheel arrives as buttons 64 and 65. With Control held, 64 comes as 80, which the mask
  // above has already brought back to 64.
  if (button == 64 || button == 65) {
    if (!press) return std::nullopt;
    m.kind = button == 64 ? MouseEvent::Kind::WheelUp : MouseEvent::Kind::WheelDown;
    return m;
  }
  if (button > 2) return std::nullopt;
  m.kind = press ? MouseEvent::Kind::Press : MouseEvent::Kind::Release;
  m.button = static_cast<std::uint8_t>(button);
  return m;
}

// Length of the UTF-8 sequence a lead byte announces (1 for a stray byte).
std::size_t utf8_length(unsigned char b) {
  // Bytes that cannot begin a valid sequence (0x80 to 0xC1, and above 0xF4) count as 1, so the
  // decoder never waits for more bytes on their account.
  if (b >= 0xF0 && b <= 0xF4) return 4;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  return 1;
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes) { buf_.append(bytes); }

std::optional<KeyEvent> KeyDecoder::next(bool flush) {
  for (;;) {
    auto e = next_event(flush);
    if (!e) return std::nullopt;
    if (auto* k = std::get_if<KeyEvent>(&*e)) return *k;
  }
}

std::optional<InputEvent> KeyDecoder::next_event(bool flush) {
  while (!buf_.empty()) {
    const auto b0 = static_cast<unsigned char>(buf_[0]);
    if (b0 == 0x1B) {
      if (buf_.size() == 1) {
        if (!flush) return std::nullopt;  // maybe the start of a sequence
        buf_.erase(0, 1);
        return key(KeyCode::Esc);
      }
      const char kind = buf_[1];
      if (kind == '\x1b') {  // Esc pressed twice: the first one stands alone
        // Only one ESC is removed, since the second may open a sequence of its own: ESC ESC [ A
        // gives Esc, then Up.
        buf_.erase(0, 1);
        return key(KeyCode::Esc);
      }
      if (kind == '[' || kind == 'O') {
        // Parameters and intermediates, then a final byte in 0x40..0x7E.
        std::size_t i = 2;
        // Passes over bytes 0x20 to 0x3F and stops at a final byte, at a byte that cannot belong
        // to a sequence, or at the end of the buffer.
        while (i < buf_.size() &&
               (static_cast<unsigned char>(buf_[i]) < 0x40 || static_cast<unsigned char>(buf_[i]) > 0x7E)) {
          if (static_cast<unsigned char>(buf_[i]) < 0x20 || static_cast<unsigned char>(buf_[i]) >= 0x7F)
            break;
          ++i;
        }
        if (i >= buf_.size()) {
          // Nothing has been removed yet, so the next call scans again from the same ESC with more
          // bytes behind it.
          if (!flush) return std::nullopt;
          // The sequence never finished: give the bytes as what they are.
          buf_.erase(0, 1);
          return key(KeyCode::Esc);
        }
        const unsigned char fin = static_cast<unsigned char>(buf_[i]);
        if (fin < 0x40 || fin > 0x7E) {  // broken by a control byte
          buf_.erase(0, 1);
          return key(KeyCode::Esc);
        }
        std::string params = buf_.substr(2, i - 2);
        // The whole sequence leaves the buffer before it is interpreted, so an unknown one cannot
        // leak its parameters as typed characters.
        buf_.erase(0, i + 1);
        if (kind == '[' && (fin == 'M' || fin == 'm') && params.starts_with('<')) {
          if (auto mouse = sgr_mouse(params.substr(1), fin == 'M')) return *mouse;
          continue;  // a report of a kind we have no use for
        }
        std::vector<int> nums;
        std::size_t p = 0;
        // The <= lets an empty parameter string, or an empty field at the end, still yield an
        // entry of 0. "1;5" yields 1 and 5, so with final byte A it is Control+Up.
        while (p <= params.size()) {
          std::size_t q = params.find(';', p);
          if (q == std::string::npos) q = params.size();
          nums.push_back(std::atoi(params.substr(p, q - p).c_str()));
          p = q + 1;
        }
        KeyModifiers mods = nums.size() >= 2 ? xterm_modifiers(nums[1]) : KeyModifiers::None;
        std::optional<KeyEvent> k = fin == '~' ? tilde_key(nums.empty() ? 0 : nums[0], mods)
                                               : letter_key(static_cast<char>(fin), mods);
        if (k) return k;
        continue;  // a sequence we do not know: dropped whole
      }
      // ESC before another key is that key with Alt.
      buf_.erase(0, 1);
      // With the ESC gone, the rest decodes as a key of its own: ESC x becomes Alt+x, and ESC 0x01
      // becomes Control+Alt+a.
      std::optional<KeyEvent> k = next(flush);
      if (!k) {
        // The key is incomplete, such as the first byte of a two-byte character. The ESC goes back
        // in front so that Alt is not lost when the rest arrives.
        buf_.insert(0, 1, '\x1b');
        return std::nullopt;
      }
      if (k->code == KeyCode::Esc) return k;
      k->modifiers = k->modifiers | KeyModifiers::Alt;
      return k;
    }
    if (b0 < 0x80) {
      buf_.erase(0, 1);
      return plain_byte(b0);
    }
    const std::size_t n = utf8_length(b0);
    // A character cut by the end of a read waits for its remaining bytes; on a flush, what is
    // there is decoded as it stands.
    if (buf_.size() < n && !flush) return std::nullopt;
    char32_t cp = 0;
    std::size_t used = text::decode_at(buf_, 0, cp);
    buf_.erase(0, used);
    return chr(cp);
  }
  return std::nullopt;
}

std::string describe(const KeyEvent& k) {
  // Modifiers are named in a fixed order, whatever the key: Control, Alt, Shift, as in
  // "Ctrl+Alt+x".
  std::string prefix;
  if (has(k.modifiers, KeyModifiers::Control)) prefix += "Ctrl+";
  if (has(k.modifiers, KeyModifiers::Alt)) prefix += "Alt+";
  if (has(k.modifiers, KeyModifiers::Shift)) prefix += "Shift+";
  switch (k.code) {
    case KeyCode::Char: {
      std::string s;
      text::append_utf8(s, k.ch);
      return prefix + s;
    }
    case KeyCode::Enter:
      return prefix + "Enter";
    case KeyCode::Tab:
      return prefix + "Tab";
    case KeyCode::BackTab:
      return prefix + "BackTab";
    case KeyCode::Esc:
      return prefix + "Esc";
    case KeyCode::Backspace:
      return prefix + "Backspace";
    case KeyCode::Up:
      return prefix + "Up";
    case KeyCode::Down:
      return prefix + "Down";
    case KeyCode::Left:
      return prefix + "Left";
    case KeyCode::Right:
      return prefix + "Right";
    case KeyCode::Home:
      return prefix + "Home";
    case KeyCode::End:
      return prefix + "End";
    case KeyCode::PageUp:
      return prefix + "PageUp";
    case KeyCode::PageDown:
      return prefix + "PageDown";
    case KeyCode::Delete:
      return prefix + "Delete";
    case KeyCode::Insert:
      return prefix + "Insert";
    case KeyCode::F:
      return prefix + fmt::format("F{}", k.f);
  }
  return prefix + "?";
}

}  // namespace tarrydex::term
