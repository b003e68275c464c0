// Turns the difference between two frames into terminal output: only the
// cells that changed are written, with the shortest cursor move it knows and
// only the style attributes that differ from the current pen. Two equal
// frames produce no bytes at all. The writer remembers the cursor position
// and the pen across frames, so it must see every byte that moves either.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "term/buffer.hpp"

namespace tarrydex::term {

class DiffWriter {
 public:
  // Appends what turns the screen showing `prev` into `next` (same area).
  void diff(const Buffer& prev, const Buffer& next, std::string& out);
  // Appends a clear of the whole screen and then every non-blank cell of
  // `next`: for the first frame and after a resize.
  void full(const Buffer& next, std::string& out);
  // Forget the cursor and pen: something else wrote to the terminal.
  void invalidate();

 private:
  void move_to(std::uint16_t x, std::uint16_t y, std::string& out);
  void set_pen(const Cell& cell, std::string& out);

  struct Pen {
    Color fg;
    Color bg;
    Modifier modifiers = Modifier::None;
  };
  std::optional<std::uint16_t> cx_, cy_;  // unknown after a write into the last column
  std::optional<Pen> pen_;
};

}  // namespace tarrydex::term
