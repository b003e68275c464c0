/*
 * Strips the colours from each cell in a buffer's area, testing the background before resetting it
 * because that test decides on reverse video.
 */
#include "term/monochrome.hpp"

namespace tarrydex::term {

void drop_colors(Buffer& buf) {
  const Rect& a = buf.area();
  for (std::uint32_t y = a.y; y < a.bottom(); ++y) {
    for (std::uint32_t x = a.x; x < a.right(); ++x) {
      Cell& c = buf.at(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
      if (c.bg != colors::Default) c.modifiers = c.modifiers | Modifier::Reverse;
      c.fg = colors::Default;
      c.bg = colors::Default;
    }
  }
}

}  // namespace tarrydex::term
