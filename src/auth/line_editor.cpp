/*
 * Turns raw terminal bytes into edits of one UTF-8 line. feed() is a small state machine: an
 * unfinished escape sequence claims the byte first, then an unfinished character, and only
 * otherwise is it text or an editing key. Arrow and Home/End sequences are mapped onto control
 * keys, so both share one edit path. Output is built from text_ and cursor_ after they change, so
 * the caller must write each step's output in order.
 */
#include "auth/line_editor.hpp"

#include <fmt/format.h>

#include "core/text_width.hpp"

namespace tarrydex::auth {
namespace {

// Control with a letter arrives as the letter's low five bits: 'D' is 0x44, so ctrl('D') is 0x04.
constexpr char ctrl(char c) { return static_cast<char>(c & 0x1f); }

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// Length of the UTF-8 character a lead byte starts; 0 for a byte that
// cannot start one.
std::size_t utf8_length(char lead) {
  const auto b = static_cast<unsigned char>(lead);
  // 0xc0 and 0xc1 could only start overlong encodings, so they fall through to 0.
  if (b >= 0xc2 && b <= 0xdf) return 2;
  if (b >= 0xe0 && b <= 0xef) return 3;
  if (b >= 0xf0 && b <= 0xf4) return 4;
  return 0;
}

bool is_word_char(char c) { return c != ' ' && c != '\t'; }

}  // namespace

// With "aé" (61 c3 a9), going back from 3 skips the continuation byte at 2 and returns 1.
std::size_t LineEditor::previous_boundary(std::size_t i) const {
  if (i == 0) return 0;
  --i;
  while (i > 0 && is_continuation(text_[i])) --i;
  return i;
}

std::size_t LineEditor::next_boundary(std::size_t i) const {
  if (i >= text_.size()) return text_.size();
  ++i;
  while (i < text_.size() && is_continuation(text_[i])) ++i;
  return i;
}

std::string LineEditor::redraw() const {
  std::string out = "\r" + prompt_ + text_ + "\x1b[K";
  // At the end no move is sent, since terminals take a count of 0 as 1. Otherwise the count is in
  // columns, not bytes.
  if (cursor_ < text_.size()) {
    out += fmt::format("\x1b[{}D", text::display_width(std::string_view(text_).substr(cursor_)));
  }
  return out;
}

LineEditor::Step LineEditor::insert(std::string_view bytes) {
  const bool at_end = cursor_ == text_.size();
  text_.insert(cursor_, bytes);
  cursor_ += bytes.size();
  // Typing at the end only needs the new character drawn, which also keeps
  // a line longer than the terminal intact.
  return {Event::None, at_end ? std::string(bytes) : redraw()};
}

LineEditor::Step LineEditor::feed(char byte) {
  if (!escape_.empty()) {
    escape_ += byte;
    const auto b = static_cast<unsigned char>(byte);
    // This test must precede the final-byte test: '[' and 'O' also lie in 0x40..0x7e and would end
    // the sequence at once.
    if (escape_.size() == 2) {
      if (byte == '[' || byte == 'O') return {};
      escape_.clear();  // Alt+key and the like: ignored
      return {};
    }
    if (b >= 0x40 && b <= 0x7e) {
      std::string seq = std::move(escape_);
      escape_.clear();
      return escape_done(seq);
    }
    if (escape_.size() > 16) escape_.clear();  // not a sequence we know
    return {};
  }
  if (!pending_utf8_.empty()) {
    if (!is_continuation(byte)) {
      pending_utf8_.clear();  // a broken character is dropped
      // Recurses only once, as the pending bytes are gone; an Enter that cuts a character short
      // still counts.
      return feed(byte);
    }
    pending_utf8_ += byte;
    // For e2 82 ac the lead byte asks for 3, so nothing is inserted or drawn until ac arrives.
    if (pending_utf8_.size() < utf8_length(pending_utf8_.front())) return {};
    std::string ch = std::move(pending_utf8_);
    pending_utf8_.clear();
    return insert(ch);
  }
  const auto b = static_cast<unsigned char>(byte);
  if (b >= 0x80) {
    if (utf8_length(byte) == 0) return {};
    pending_utf8_ = std::string(1, byte);
    return {};
  }
  if (b >= 0x20 && b != 0x7f) return insert(std::string_view(&byte, 1));
  return edit_key(byte);
}

LineEditor::Step LineEditor::edit_key(char byte) {
  switch (byte) {
    case '\r':
    case '\n':
      if (text_.empty()) return {};
      if (cursor_ == text_.size()) return {Event::Accept, "\n"};
      cursor_ = text_.size();
      return {Event::Accept, redraw() + "\n"};
    case '\x1b':
      escape_ = std::string(1, byte);
      return {};
    case '\x7f':
    case '\b': {
      if (cursor_ == 0) return {};
      const std::size_t from = previous_boundary(cursor_);
      text_.erase(from, cursor_ - from);
      cursor_ = from;
      return {Event::None, redraw()};
    }
    case ctrl('D'):
      // Only an empty line ends the input; otherwise this key deletes the character at the cursor.
      if (text_.empty()) return {Event::EndOfInput, {}};
      if (cursor_ == text_.size()) return {};
      text_.erase(cursor_, next_boundary(cursor_) - cursor_);
      return {Event::None, redraw()};
    case ctrl('A'):
      cursor_ = 0;
      return {Event::None, redraw()};
    case ctrl('E'):
      cursor_ = text_.size();
      return {Event::None, redraw()};
    case ctrl('B'):
      cursor_ = previous_boundary(cursor_);
      return {Event::None, redraw()};
    case ctrl('F'):
      cursor_ = next_boundary(cursor_);
      return {Event::None, redraw()};
    case ctrl('U'):
      text_.erase(0, cursor_);
      cursor_ = 0;
      return {Event::None, redraw()};
    case ctrl('K'):
      text_.erase(cursor_);
      return {Event::None, redraw()};
    case ctrl('W'): {
      // Blanks before the cursor go first, then the word: "foo bar " becomes "foo ". Stepping by
      // bytes is fine, since no byte of a multibyte character equals a space or tab.
      std::size_t from = cursor_;
      while (from > 0 && !is_word_char(text_[from - 1])) --from;
      while (from > 0 && is_word_char(text_[from - 1])) --from;
      text_.erase(from, cursor_ - from);
      cursor_ = from;
      return {Event::None, redraw()};
    }
    default:
      return {};  // other control characters are not text
  }
}

LineEditor::Step LineEditor::escape_done(std::string_view seq) {
  // seq is ESC, '[' or 'O', optional parameters, and the final byte.
  const std::string_view body = seq.substr(2);
  if (body == "D") return edit_key(ctrl('B'));
  if (body == "C") return edit_key(ctrl('F'));
  if (body == "H" || body == "1~" || body == "7~") return edit_key(ctrl('A'));
  if (body == "F" || body == "4~" || body == "8~") return edit_key(ctrl('E'));
  if (body == "3~") {
    // Not routed through Control-D, which would end the input on an empty line.
    if (cursor_ == text_.size()) return {};
    text_.erase(cursor_, next_boundary(cursor_) - cursor_);
    return {Event::None, redraw()};
  }
  // Other complete sequences, such as Up or "1;5C", are swallowed, so their bytes never become
  // text.
  return {};
}

}  // namespace tarrydex::auth
