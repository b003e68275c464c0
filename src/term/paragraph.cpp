/*
 * Draws styled lines into the area render_frame leaves, by one of two paths: wrapped text is
 * streamed through a WrapWriter, which also takes the scroll, while unwrapped lines are skipped
 * and cut here.
 */
#include "term/paragraph.hpp"

#include <vector>

#include "term/wrap.hpp"

namespace tarrydex::term {

void Paragraph::render(Rect area, Buffer& buf) const {
  area = render_frame(block, style, area, buf);
  if (area.empty()) return;

  if (wrap) {
    WrapWriter writer(area, buf, scroll);
    std::vector<TextRun> runs;
    for (const Line& line : lines) {
      if (writer.full()) break;
      runs.clear();
      for (const Span& span : line.spans)
        runs.push_back(TextRun{{span.content}, line.style.patch(span.style)});
      writer.add_line(runs);
    }
    return;
  }
  std::uint32_t skip = scroll;
  std::uint32_t y = area.y;
  for (const Line& line : lines) {
    if (y >= area.bottom()) break;
    if (skip > 0) {
      --skip;
      continue;
    }
    std::uint32_t x = area.x;
    for (const Span& span : line.spans) {
      if (x >= area.right()) break;
      // The returned column is where the next span starts, and the last argument is the room left
      // in the row.
      x = buf.set_string(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), span.content,
                         line.style.patch(span.style), area.right() - x);
    }
    ++y;
  }
}

}  // namespace tarrydex::term
