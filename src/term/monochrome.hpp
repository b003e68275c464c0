// A frame without colours, for a user who asked for none (NO_COLOR): every
// colour is dropped and attributes such as bold stay. A cell whose only mark
// was its background (a selected row, a badge) is shown in reverse video
// instead, so that it still stands out.
#pragma once

#include "term/buffer.hpp"

namespace tarrydex::term {

void drop_colors(Buffer& buf);

}  // namespace tarrydex::term
