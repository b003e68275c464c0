/*
 * Holds the frame as one row-by-row vector of cells and keeps wide graphemes whole while text is
 * written over it. set_string walks the text cluster by cluster, fills one cell or a pair, then
 * repairs the neighbours on both sides of the run. Styles are layered on what a cell already has,
 * so drawing order matters.
 */
#include "term/buffer.hpp"

#include <algorithm>

#include "core/text_width.hpp"

namespace tarrydex::term {

Rect Rect::intersection(const Rect& other) const {
  std::uint32_t x1 = std::max(x, other.x);
  std::uint32_t y1 = std::max(y, other.y);
  std::uint32_t x2 = std::min(right(), other.right());
  std::uint32_t y2 = std::min(bottom(), other.bottom());
  // No overlap, or edges that merely touch: x 0 to 5 against x 5 to 8 gives x1 = x2 = 5. Returning
  // here keeps the subtractions below from wrapping.
  if (x2 <= x1 || y2 <= y1) return Rect{static_cast<std::uint16_t>(x1), static_cast<std::uint16_t>(y1), 0, 0};
  return Rect{static_cast<std::uint16_t>(x1), static_cast<std::uint16_t>(y1),
              static_cast<std::uint16_t>(x2 - x1), static_cast<std::uint16_t>(y2 - y1)};
}

void Cell::set_style(const Style& s) {
  if (s.fg) fg = *s.fg;
  if (s.bg) bg = *s.bg;
  // Removal comes first, so a modifier named in both sets ends up on.
  modifiers = (modifiers & ~s.remove) | s.add;
}

Buffer::Buffer(Rect area) { reset(area); }

void Buffer::reset(Rect area) {
  area_ = area;
  cells_.assign(area.area(), Cell{});
}

std::uint16_t Buffer::set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style,
                                 std::uint32_t max_width) {
  if (y < area_.y || y >= area_.bottom() || x < area_.x) return x;
  // The cap keeps the sum within 32 bits: with x = 5, adding the default UINT32_MAX would wrap to
  // 4 and nothing would be drawn.
  const std::uint32_t limit =
      std::min<std::uint32_t>(area_.right(), std::uint32_t{x} + std::min<std::uint32_t>(max_width, 0xFFFF));
  std::uint32_t col = x;
  // The walk ends with the first grapheme that does not fit: what follows
  // it cannot show, however long the text is.
  std::size_t i = 0;
  while (i < text.size() && col < limit) {
    const text::Cluster c = text::next_cluster(text, i);
    const std::string_view g = text.substr(i, c.end - i);
    const std::size_t w = c.width;
    i = c.end;
    if (c.hidden) continue;
    // With limit 10, a wide grapheme at column 9 would need 11, so it is left out and column 9
    // keeps its old content.
    if (col + w > limit) break;
    Cell& cell = at(static_cast<std::uint16_t>(col), y);
    cell.symbol.assign(text::cell_symbol(g));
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
  // Nothing was written, so the neighbours are still whole and must not be touched.
  if (col == x) return x;
  // A wide grapheme half overwritten cannot be shown: blank what is left of it.
  if (col < area_.right()) {
    // Width 0 here means the run ended on the first half of an older wide grapheme.
    Cell& after = at(static_cast<std::uint16_t>(col), y);
    if (after.width == 0) {
      after.symbol = " ";
      after.width = 1;
    }
  }
  if (x > area_.x) {
    Cell& before = at(static_cast<std::uint16_t>(x - 1), y);
    // Width 2 here means its continuation, at x, has just been overwritten.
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
