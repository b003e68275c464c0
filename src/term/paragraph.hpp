// A paragraph of styled lines drawn into an area, from its top-left corner.
//
// Without wrap every line is one row, cut at the right edge. With wrap a
// line breaks at spaces: a word that does not fit on the current row starts
// the next one, and the spaces at such a break are dropped; a word wider than
// the area is broken between graphemes. Blanks at the start of a line are
// kept (nothing is trimmed), as are runs of spaces between words.
// `scroll` skips that many rows from the top (wrapped rows when wrapping).
// Either way a line is read only as far as it can show (see wrap.hpp for
// lines too long to copy into a paragraph at all).
#pragma once

#include <cstdint>
#include <optional>

#include "term/block.hpp"
#include "term/buffer.hpp"
#include "term/text.hpp"

namespace tarrydex::term {

struct Paragraph {
  Text lines;
  Style style;  // layered over the whole area first
  bool wrap = false;
  std::uint16_t scroll = 0;
  std::optional<Block> block;

  void render(Rect area, Buffer& buf) const;
};

}  // namespace tarrydex::term
