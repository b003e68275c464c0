// Blanks an area, so that a widget drawn there next covers what was below
// (an overlay over a view). A wide grapheme cut by either edge of the area
// is blanked whole: half a wide character is nothing a terminal can show.
#pragma once

#include "term/buffer.hpp"

namespace tarrydex::term {

struct Clear {
  void render(Rect area, Buffer& buf) const;
};

}  // namespace tarrydex::term
