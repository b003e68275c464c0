// Rect, the cell, and the frame buffer that widgets draw into. A cell holds
// one grapheme cluster (split and measured by core/text_width.hpp); a wide grapheme (two columns) is stored
// in its first cell and the cell after it is a blank continuation that the terminal fills.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "term/style.hpp"

namespace tarrydex::term {

struct Rect {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;

  constexpr std::uint32_t area() const { return std::uint32_t{width} * height; }
  constexpr bool empty() const { return width == 0 || height == 0; }
  constexpr std::uint16_t left() const { return x; }
  constexpr std::uint16_t top() const { return y; }
  constexpr std::uint32_t right() const { return std::uint32_t{x} + width; }    // one past
  constexpr std::uint32_t bottom() const { return std::uint32_t{y} + height; }  // one past
  // The part of this rect that lies inside `other`.
  Rect intersection(const Rect& other) const;
  constexpr bool operator==(const Rect&) const = default;
};

struct Cell {
  std::string symbol = " ";  // one grapheme; empty for the continuation of a wide one
  Color fg;
  Color bg;
  Modifier modifiers = Modifier::None;
  std::uint8_t width = 1;  // columns the symbol takes: 1 or 2 (0 for a continuation)

  void set_style(const Style& s);
  void reset() { *this = Cell{}; }
  bool operator==(const Cell&) const = default;
};

class Buffer {
 public:
  explicit Buffer(Rect area = {});

  const Rect& area() const { return area_; }
  // Cells outside the area are not addressable: callers clip first.
  Cell& at(std::uint16_t x, std::uint16_t y) { return cells_[index(x, y)]; }
  const Cell& at(std::uint16_t x, std::uint16_t y) const { return cells_[index(x, y)]; }
  const std::vector<Cell>& cells() const { return cells_; }

  // Blank cells over the given area (the buffer is reallocated if it changed).
  void reset(Rect area);
  void clear() { reset(area_); }

  // Writes `text` from (x, y) in `style`, one grapheme per cell, stopping at
  // `max_width` columns or at the buffer's right edge, whichever comes first;
  // the text after the first grapheme that does not fit is not read at all.
  // A wide grapheme that would not fit entirely is not drawn. Control
  // characters, zero-width graphemes and bytes that are not UTF-8 take no
  // cell, and a cell keeps at most text::kMaxClusterBytes of its grapheme.
  // Returns the column after the last cell written.
  std::uint16_t set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style,
                           std::uint32_t max_width = UINT32_MAX);
  // Layers `style` on every cell of `area` (clipped to the buffer).
  void set_style(Rect area, const Style& style);

  // The symbols of one row, continuation cells omitted (for tests and debugging).
  std::string row_text(std::uint16_t y) const;

 private:
  std::size_t index(std::uint16_t x, std::uint16_t y) const {
    return static_cast<std::size_t>(y - area_.y) * area_.width + (x - area_.x);
  }
  Rect area_;
  std::vector<Cell> cells_;
};

}  // namespace tarrydex::term
