/*
 * Draws an optional header and the visible rows of a table. render solves the column widths once,
 * settles the scroll offset and then draws rows until the height runs out, with draw_row placing
 * the cells of each. The offset is written back to the caller's state, so the scroll position
 * carries over to the next call.
 */
#include "term/table.hpp"

#include <algorithm>

namespace tarrydex::term {

namespace {

struct Column {
  std::uint16_t x;
  std::uint16_t width;
};

void draw_row(const Row& row, const std::vector<Column>& cols, Rect area, std::uint16_t y,
              const Style& row_style, Buffer& buf) {
  // The row style goes on the full width first, so the gaps between columns show it too; cell
  // styles are then layered over it.
  buf.set_style(Rect{area.x, y, area.width, 1}, row_style);
  for (std::size_t c = 0; c < cols.size() && c < row.cells.size(); ++c) {
    const TableCell& cell = row.cells[c];
    if (cols[c].width == 0) continue;
    buf.set_style(Rect{cols[c].x, y, cols[c].width, 1}, cell.style);
    const Style base = row_style.patch(cell.style);
    if (cell.spans.empty()) {
      buf.set_string(cols[c].x, y, cell.text, base, cols[c].width);
      continue;
    }
    std::uint32_t x = cols[c].x;
    const std::uint32_t end = std::uint32_t{cols[c].x} + cols[c].width;
    for (const Span& span : cell.spans) {
      if (x >= end) break;
      Style st = base.patch(span.style);
      x = buf.set_string(static_cast<std::uint16_t>(x), y, span.content, st, end - x);
    }
  }
}

}  // namespace

void Table::render(Rect area, Buffer& buf) const {
  TableState none;
  render(area, buf, none);
  // Without a state there is no selection to keep visible.
}

void Table::render(Rect area, Buffer& buf, TableState& state) const {
  area = render_frame(block, style, area, buf);
  if (area.empty()) return;

  std::vector<Column> cols;
  {
    std::uint32_t x = area.x;
    for (std::uint16_t w : solve_lengths(area.width, widths, column_spacing)) {
      std::uint32_t start = std::min<std::uint32_t>(x, area.right());
      std::uint16_t width = static_cast<std::uint16_t>(std::min<std::uint32_t>(w, area.right() - start));
      cols.push_back(Column{static_cast<std::uint16_t>(start), width});
      x = start + w + column_spacing;
    }
  }

  std::uint32_t y = area.y;
  if (header) {
    draw_row(*header, cols, area, static_cast<std::uint16_t>(y), header->style, buf);
    y += 1u + header->bottom_margin;
  }
  if (y >= area.bottom() || rows.empty()) {
    state.offset = 0;
    return;
  }
  const std::uint32_t height = area.bottom() - y;

  // The rows may be fewer than at the last call, so a stale offset is pulled back to the last one.
  // The return above for empty rows keeps the subtraction from wrapping.
  std::size_t offset = std::min(state.offset, rows.size() - 1);
  std::optional<std::size_t> selected;
  if (state.selected) selected = std::min(*state.selected, rows.size() - 1);
  if (selected) {
    if (*selected < offset) offset = *selected;
    // Move down until the rows from offset to the selection fit.
    std::uint32_t used = 0;
    // Adds up heights from the selection upwards, leaving out the selected row's own margin, which
    // may fall below the edge. With height 5, margins of 1, offset 0 and row 4 selected, rows 4, 3
    // and 2 take 1 + 2 + 2 lines; row 1 no longer fits, so the offset becomes 2.
    for (std::size_t i = *selected + 1; i-- > offset;) {
      std::uint32_t h = 1u + (i == *selected ? 0u : rows[i].bottom_margin);
      if (used + h > height) {
        offset = i + 1;
        break;
      }
      used += h;
    }
  }
  state.offset = offset;

  for (std::size_t i = offset; i < rows.size() && y < area.bottom(); ++i) {
    Style row_style = rows[i].style;
    if (selected && *selected == i) row_style = row_style.patch(highlight_style);
    draw_row(rows[i], cols, area, static_cast<std::uint16_t>(y), row_style, buf);
    y += 1u + rows[i].bottom_margin;
  }
}

}  // namespace tarrydex::term
