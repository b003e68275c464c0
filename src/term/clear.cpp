/*
 * Resets the cells of the clipped area row by row, together with the outside half of a wide
 * grapheme that crosses an edge.
 */
#include "term/clear.hpp"

namespace tarrydex::term {

void Clear::render(Rect area, Buffer& buf) const {
  area = area.intersection(buf.area());
  if (area.empty()) return;
  for (std::uint32_t y = area.y; y < area.bottom(); ++y) {
    const auto row = static_cast<std::uint16_t>(y);
    // This test must come before the loop below, which gives the cell at area.x width 1 and so
    // hides that it was a continuation.
    if (area.x > buf.area().x && buf.at(area.x, row).width == 0) buf.at(area.x - 1, row).reset();
    for (std::uint32_t x = area.x; x < area.right(); ++x) buf.at(static_cast<std::uint16_t>(x), row).reset();
    // And the right half of one cut by the right edge.
    if (area.right() < buf.area().right()) {
      Cell& after = buf.at(static_cast<std::uint16_t>(area.right()), row);
      if (after.width == 0) after.reset();
    }
  }
}

}  // namespace tarrydex::term
