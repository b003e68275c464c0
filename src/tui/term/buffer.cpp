/*
 * Keeps a grid of cells and writes styled text into it, clipped to the buffer's area. Text is
 * walked one grapheme at a time by next_grapheme, and set_string gives each a cell; a two-column
 * grapheme takes a second cell with an empty symbol and width 0, which is why row_text yields it
 * once. Column and row sums are done in 32 bits, so they cannot wrap at 65535.
 */
#include "tui/term/buffer.hpp"

#include <utf8proc.h>

#include <algorithm>

namespace tarrydex::term {

Rect Rect::intersection(const Rect& other) const {
  std::uint32_t x1 = std::max(x, other.x);
  std::uint32_t y1 = std::max(y, other.y);
  std::uint32_t x2 = std::min(right(), other.right());
  std::uint32_t y2 = std::min(bottom(), other.bottom());
  // Rectangles that only touch have nothing in common: columns 0 to 4 and 5 to 8 give x1 = x2 = 5.
  // Returning here also keeps the subtractions below from wrapping.
  if (x2 <= x1 || y2 <= y1) return Rect{static_cast<std::uint16_t>(x1), static_cast<std::uint16_t>(y1), 0, 0};
  return Rect{static_cast<std::uint16_t>(x1), static_cast<std::uint16_t>(y1),
              static_cast<std::uint16_t>(x2 - x1), static_cast<std::uint16_t>(y2 - y1)};
}

void Cell::set_style(const Style& s) {
  if (s.fg) fg = *s.fg;
  if (s.bg) bg = *s.bg;
  // Removal comes first, so a modifier in both sets ends up on.
  modifiers = (modifiers & ~s.remove) | s.add;
}

Buffer::Buffer(Rect area) { reset(area); }

void Buffer::reset(Rect area) {
  area_ = area;
  cells_.assign(area.area(), Cell{});
}

namespace {

bool is_control(utf8proc_int32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

}  // namespace

// Returns the offset just past the grapheme at `start`, which must be less than the text's size.
// Test `skip` before using `width`: bad bytes and control characters leave `width` unset.
std::size_t next_grapheme(std::string_view text, std::size_t start, std::size_t& width, bool& skip) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  // Plain ASCII is by far the common case and needs no tables.
  unsigned char c = static_cast<unsigned char>(text[start]);
  // The next byte must be ASCII too, since a combining mark may follow: "e" and U+0301 are one
  // grapheme.
  if (c >= 0x20 && c < 0x7F &&
      (start + 1 == text.size() || static_cast<unsigned char>(text[start + 1]) < 0x80)) {
    width = 1;
    skip = false;
    return start + 1;
  }
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(bytes + start, size - static_cast<utf8proc_ssize_t>(start), &cp);
  // Passing over one bad byte keeps the walk advancing and lets decoding resume at the next.
  if (n <= 0) {
    skip = true;
    return start + 1;
  }
  std::size_t end = start + static_cast<std::size_t>(n);
  if (is_control(cp)) {
    skip = true;
    return end;
  }
  // Carried from pair to pair, as some breaks depend on more than two code points: regional
  // indicators join in twos to make flags.
  utf8proc_int32_t state = 0;
  utf8proc_int32_t prev = cp;
  while (end < text.size()) {
    utf8proc_int32_t next = 0;
    auto m = utf8proc_iterate(bytes + end, size - static_cast<utf8proc_ssize_t>(end), &next);
    if (m <= 0 || is_control(next) || utf8proc_grapheme_break_stateful(prev, next, &state)) break;
    prev = next;
    end += static_cast<std::size_t>(m);
  }
  int w = utf8proc_charwidth(cp);
  width = static_cast<std::size_t>(std::clamp(w, 0, 2));
  skip = width == 0;
  return end;
}

std::uint16_t Buffer::set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style,
                                 std::uint32_t max_width) {
  if (y < area_.y || y >= area_.bottom() || x < area_.x) return x;
  // An `x` at or past the right edge gives a limit no greater than `col`, so nothing is written
  // and `x` comes back.
  const std::uint32_t limit =
      std::min<std::uint32_t>(area_.right(), std::uint32_t{x} + std::min<std::uint32_t>(max_width, 0xFFFF));
  std::uint32_t col = x;
  // The walk ends with the first grapheme that does not fit: what follows
  // it cannot show, however long the text is.
  std::size_t i = 0;
  while (i < text.size() && col < limit) {
    std::size_t w = 0;
    bool skip = false;
    const std::size_t end = next_grapheme(text, i, w, skip);
    const std::string_view g = text.substr(i, end - i);
    i = end;
    if (skip) continue;
    // A wide grapheme needs both columns: at column 9 with limit 10, 9 + 2 exceeds 10 and the walk
    // ends.
    if (col + w > limit) break;
    Cell& cell = at(static_cast<std::uint16_t>(col), y);
    cell.symbol.assign(g);
    cell.width = static_cast<std::uint8_t>(w);
    cell.set_style(style);
    if (w == 2) {
      Cell& cont = at(static_cast<std::uint16_t>(col + 1), y);
      cont.symbol.clear();
      cont.width = 0;
      cont.set_style(style);
    }
    col += static_cast<std::uint32_t>(w);
  }
  if (col == x) return x;
  // A wide grapheme half overwritten cannot be shown: blank what is left of it.
  if (col < area_.right()) {
    // Writing one column at 3 over a wide grapheme in 3 and 4 leaves its second cell at 4; writing
    // at 4 leaves its first at 3, handled below.
    Cell& after = at(static_cast<std::uint16_t>(col), y);
    if (after.width == 0) {
      after.symbol = " ";
      after.width = 1;
    }
  }
  if (x > area_.x) {
    Cell& before = at(static_cast<std::uint16_t>(x - 1), y);
    if (before.width == 2) {
      before.symbol = " ";
      before.width = 1;
    }
  }
  return static_cast<std::uint16_t>(col);
}

void Buffer::set_style(Rect area, const Style& style) {
  Rect r = area.intersection(area_);
  for (std::uint32_t y = r.y; y < r.bottom(); ++y) {
    for (std::uint32_t x = r.x; x < r.right(); ++x)
      at(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)).set_style(style);
  }
}

std::string Buffer::row_text(std::uint16_t y) const {
  std::string out;
  for (std::uint32_t x = area_.x; x < area_.right(); ++x) out += at(static_cast<std::uint16_t>(x), y).symbol;
  return out;
}

}  // namespace tarrydex::term
