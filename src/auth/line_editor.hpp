// Editing one line from the bytes a terminal sends in raw mode: insertion at
// the cursor, Backspace/Delete, arrows, Home/End, Control-A/E/B/F/U/K/W.
// Enter on an empty line is refused. Each byte yields the terminal output
// that brings the drawn line up to date.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarrydex::auth {

class LineEditor {
 public:
  enum class Event { None, Accept, EndOfInput };
  struct Step {
    Event event = Event::None;
    std::string output;  // bytes for the terminal; empty when nothing changed
  };

  explicit LineEditor(std::string prompt) : prompt_(std::move(prompt)) {}

  // What to draw first.
  const std::string& prompt() const { return prompt_; }
  Step feed(char byte);
  const std::string& text() const { return text_; }
  std::size_t cursor() const { return cursor_; }
  // The whole line drawn again from the start of the terminal's line: the
  // prompt, the text and the cursor where it was.
  std::string redraw() const;

 private:
  Step edit_key(char byte);
  Step escape_done(std::string_view sequence);
  Step insert(std::string_view bytes);
  std::size_t previous_boundary(std::size_t i) const;
  std::size_t next_boundary(std::size_t i) const;

  std::string prompt_;
  std::string text_;
  std::size_t cursor_ = 0;    // byte offset, always on a character boundary
  std::string pending_utf8_;  // a character that has not fully arrived
  std::string escape_;        // an escape sequence being read
};

}  // namespace tarrydex::auth
