// What every view draws around its content: the screen split into a top
// region, the body and a one-line footer, and the footer itself, the view's
// key help in dark gray followed by the status in yellow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "term/buffer.hpp"
#include "term/paragraph.hpp"

namespace tarrydex::tui::views {

struct Regions {
  term::Rect top;
  term::Rect body;  // at least 5 lines, and all the height the others leave
  term::Rect footer;
};
// Split vertically, without margin or spacing: `top_lines`, the body, one line.
Regions regions(term::Rect area, std::uint16_t top_lines);

// The rows a table in `region` has for ideas below its one-line header and
// that header's margin of one line.
inline std::size_t rows_below_header(term::Rect region) {
  return region.height > 2 ? region.height - 2u : 0u;
}

// The footer line of `width` columns: the view's key help (" a  b  c "),
// the entries it shows where there is room (`extra`, "?:help"), and the
// status. A status that fits the line is shown whole: the extra entries
// give way to it first, then the key help, whole entries from its end. A
// status wider than the line follows the whole key help and is cut.
term::Paragraph footer(std::string keys, std::string_view extra, std::optional<std::string> status,
                       std::size_t width);

// The status while the first fetch runs over the cached ideas on screen,
// unless an action has a word of its own to say.
inline constexpr const char* kSyncing = "Syncing…";

}  // namespace tarrydex::tui::views
