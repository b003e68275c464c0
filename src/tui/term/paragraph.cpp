/*
 * Draws styled lines into a buffer, inside a block if there is one, either cut at the right edge
 * or word-wrapped. To wrap, glyphs_of splits a line into measured graphemes, wrap_line packs them
 * into rows, and render writes the rows that fall inside the area. `scroll` counts wrapped rows in
 * that mode and whole lines otherwise.
 */
#include "tui/term/paragraph.hpp"

#include <string_view>
#include <vector>

namespace tarrydex::term {

namespace {

struct Glyph {
  // A view, so the line's text must outlive the glyph and the rows it is copied into.
  std::string_view symbol;
  std::uint8_t width;
  Style style;
  bool blank;
};

using Row = std::vector<Glyph>;

std::vector<Glyph> glyphs_of(const Line& line) {
  std::vector<Glyph> out;
  for (const Span& span : line.spans) {
    Style st = line.style.patch(span.style);
    for_each_grapheme(span.content, [&](std::string_view g, std::size_t w) {
      // Only a plain space is a place to break; a no-break space stays part of its word.
      out.push_back(Glyph{g, static_cast<std::uint8_t>(w), st, g == " "});
    });
  }
  return out;
}

// Greedy word wrap of one line into rows of at most `width` columns.
void wrap_line(const std::vector<Glyph>& glyphs, std::uint32_t width, std::vector<Row>& rows) {
  Row cur;
  std::uint32_t cur_w = 0;
  bool has_word = false;
  auto emit = [&] {
    rows.push_back(std::move(cur));
    // A moved-from vector has no promised contents, so it is emptied before reuse.
    cur.clear();
    cur_w = 0;
  };
  // Places glyphs one by one, starting a new row whenever one does not fit.
  auto place_broken = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      // A glyph wider than the whole row still gets placed, on a row of its own, without an empty
      // row before it.
      if (cur_w + glyphs[k].width > width && !cur.empty()) emit();
      cur.push_back(glyphs[k]);
      cur_w += glyphs[k].width;
    }
  };
  std::size_t i = 0;
  std::size_t pending_from = 0, pending_to = 0;  // spaces waiting for the next word
  std::uint32_t pending_w = 0;
  while (i < glyphs.size()) {
    std::size_t j = i;
    std::uint32_t run_w = 0;
    const bool blank = glyphs[i].blank;
    while (j < glyphs.size() && glyphs[j].blank == blank) run_w += glyphs[j++].width;
    if (blank) {
      if (!has_word) {
        place_broken(i, j);  // leading blanks are content
      } else {
        pending_from = i;
        pending_to = j;
        pending_w = run_w;
      }
    } else {
      // For "hello world" at width 10, 5 + 1 + 5 is 11, so "hello" is emitted and "world" starts
      // the next row.
      if (cur_w + pending_w + run_w <= width) {
        cur.insert(cur.end(), glyphs.begin() + static_cast<std::ptrdiff_t>(pending_from),
                   glyphs.begin() + static_cast<std::ptrdiff_t>(pending_to));
        cur.insert(cur.end(), glyphs.begin() + static_cast<std::ptrdiff_t>(i), glyphs.begin() + static_cast<std::ptrdiff_t>(j));
        cur_w += pending_w + run_w;
      } else {
        if (!cur.empty()) emit();  // the spaces at the break are dropped
        // A word longer than a row is split: 12 columns at width 5 make rows of 5, 5 and 2, the
        // last left open for the next word.
        place_broken(i, j);
      }
      has_word = true;
      // Spaces already placed or dropped must not be added again by the trailing loop.
      pending_from = pending_to = 0;
      pending_w = 0;
    }
    i = j;
  }
  // Trailing blanks are kept as far as they fit.
  for (std::size_t k = pending_from; k < pending_to && cur_w + glyphs[k].width <= width; ++k) {
    cur.push_back(glyphs[k]);
    cur_w += glyphs[k].width;
  }
  // Runs even with no glyphs, so an empty line still takes up one row.
  emit();
}

}  // namespace

void Paragraph::render(Rect area, Buffer& buf) const {
  area = area.intersection(buf.area());
  if (block) {
    block->render(area, buf);
    area = block->inner(area);
  }
  if (area.empty()) return;
  // Styled before any text, so the cells no text reaches carry the style too.
  buf.set_style(area, style);

  std::uint32_t skip = scroll;
  std::uint32_t y = area.y;
  if (!wrap) {
    for (const Line& line : lines) {
      if (y >= area.bottom()) break;
      if (skip > 0) {
        --skip;
        continue;
      }
      std::uint32_t x = area.x;
      for (const Span& span : line.spans) {
        if (x >= area.right()) break;
        x = buf.set_string(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), span.content,
                           line.style.patch(span.style), static_cast<std::uint32_t>(area.right() - x));
      }
      ++y;
    }
    return;
  }
  std::vector<Row> rows;
  for (const Line& line : lines) {
    // Lines below the area are not wrapped. Those scrolled past are, as only wrapping tells how
    // many rows they take: with scroll 2, a first line of three rows shows just its third.
    if (y >= area.bottom()) break;
    rows.clear();
    wrap_line(glyphs_of(line), area.width, rows);
    for (const Row& row : rows) {
      if (y >= area.bottom()) break;
      if (skip > 0) {
        --skip;
        continue;
      }
      std::uint32_t x = area.x;
      for (const Glyph& g : row) {
        x = buf.set_string(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), g.symbol, g.style,
                           static_cast<std::uint32_t>(area.right() - x));
      }
      ++y;
    }
  }
}

}  // namespace tarrydex::term
