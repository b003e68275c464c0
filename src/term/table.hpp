// A table of one-line rows under an optional header.
//
// Column widths come from `widths` (see layout.hpp), with `column_spacing`
// blank columns between neighbours; a cell shows only the first line of its
// text, cut at its column's width. The header's `bottom_margin` leaves blank
// lines under it. A row's style covers the whole width of the table.
//
// Drawn with a TableState, the selected row (clamped to the last row) gets
// `highlight_style` on top of its row style, and the state's offset (the
// first visible row) moves just far enough to keep it visible: up to the
// selection when it lies above, or so that it becomes the last visible row
// when it lies below. Without a state nothing is highlighted and the rows
// are shown from the first one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/block.hpp"
#include "term/buffer.hpp"
#include "term/layout.hpp"
#include "term/text.hpp"

namespace tarrydex::term {

// A cell is plain text (only its first line is kept) or one styled line.
// Plain text is the cheap case, and cells are small: tables are rebuilt for
// every frame, so build rows in place (emplace_back) rather than copying them.
struct TableCell {
  std::string text;
  std::vector<Span> spans;  // when not empty, shown instead of `text`
  Style style;

  TableCell() = default;
  TableCell(std::string_view s, Style st = {})
      : text(first_line(s)), style(st) {}  // NOLINT: implicit by design
  TableCell(const std::string& s, Style st = {}) : TableCell(std::string_view(s), st) {}  // NOLINT
  TableCell(const char* s, Style st = {}) : TableCell(std::string_view(s), st) {}         // NOLINT
  TableCell(const Line& line, Style st = {}) : style(st) {                                // NOLINT
    spans.reserve(line.spans.size());
    for (const Span& sp : line.spans) spans.emplace_back(sp.content, line.style.patch(sp.style));
  }

  // The text up to the first line feed, without a carriage return before it.
  static std::string_view first_line(std::string_view s) {
    s = s.substr(0, s.find('\n'));
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return s;
  }
};

struct Row {
  std::vector<TableCell> cells;
  Style style;
  std::uint16_t bottom_margin = 0;
};

struct TableState {
  std::optional<std::size_t> selected;
  std::size_t offset = 0;
};

struct Table {
  std::vector<Row> rows;
  std::optional<Row> header;
  std::vector<Constraint> widths;
  std::uint16_t column_spacing = 1;
  Style style;            // layered over the whole area first
  Style highlight_style;  // on top of the selected row's style
  std::optional<Block> block;

  void render(Rect area, Buffer& buf) const;
  void render(Rect area, Buffer& buf, TableState& state) const;
};

}  // namespace tarrydex::term
