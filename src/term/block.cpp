/*
 * Paints a block's style and border lines into the frame buffer and works out the rectangle left
 * for content. Drawing clips to the buffer, while the content rectangle is plain arithmetic on
 * whatever rectangle is passed in. render_frame chains the two for widgets and then layers the
 * widget's own style over the rest.
 */
#include "term/block.hpp"

namespace tarrydex::term {

Rect Block::inner(Rect area) const {
  Rect r = area;
  // A side takes its column or row only while one is left, so the unsigned sizes cannot wrap:
  // width 1 with Left and Right gives width 0.
  if (has(borders, Borders::Left) && r.width > 0) {
    ++r.x;
    --r.width;
  }
  if (has(borders, Borders::Right) && r.width > 0) --r.width;
  if (has(borders, Borders::Top) && r.height > 0) {
    ++r.y;
    --r.height;
  }
  if (has(borders, Borders::Bottom) && r.height > 0) --r.height;
  return r;
}

void Block::render(Rect area, Buffer& buf) const {
  area = area.intersection(buf.area());
  if (area.empty()) return;
  buf.set_style(area, style);
  const auto x2 = static_cast<std::uint16_t>(area.right() - 1);
  const auto y2 = static_cast<std::uint16_t>(area.bottom() - 1);
  auto put = [&](std::uint16_t x, std::uint16_t y, const char* sym) {
    buf.set_string(x, y, sym, border_style, 1);
  };
  for (std::uint32_t x = area.x; x < area.right(); ++x) {
    if (has(borders, Borders::Top)) put(static_cast<std::uint16_t>(x), area.y, "─");
    if (has(borders, Borders::Bottom)) put(static_cast<std::uint16_t>(x), y2, "─");
  }
  for (std::uint32_t y = area.y; y < area.bottom(); ++y) {
    if (has(borders, Borders::Left)) put(area.x, static_cast<std::uint16_t>(y), "│");
    if (has(borders, Borders::Right)) put(x2, static_cast<std::uint16_t>(y), "│");
  }
  // Corners come after the edge loops because those have already put straight lines in the corner
  // cells.
  bool top = has(borders, Borders::Top), bottom = has(borders, Borders::Bottom);
  bool left = has(borders, Borders::Left), right = has(borders, Borders::Right);
  if (top && left) put(area.x, area.y, "┌");
  if (top && right) put(x2, area.y, "┐");
  if (bottom && left) put(area.x, y2, "└");
  if (bottom && right) put(x2, y2, "┘");
}

Rect render_frame(const std::optional<Block>& block, Style style, Rect area, Buffer& buf) {
  // Clipping here makes inner() start from the same rectangle that render() draws on.
  area = area.intersection(buf.area());
  if (block) {
    block->render(area, buf);
    area = block->inner(area);
  }
  if (!area.empty()) buf.set_style(area, style);
  return area;
}

}  // namespace tarrydex::term
