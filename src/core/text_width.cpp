#include "core/text_width.hpp"

#include <utf8proc.h>

#include <algorithm>

#include "core/text.hpp"

namespace tarrydex::text {
namespace {

bool is_control(utf8proc_int32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

bool is_regional_indicator(utf8proc_int32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

// A character that U+FE0F turns into its emoji form, which terminals draw
// two columns wide: a pictograph, or the base of a keycap ("1️⃣").
bool takes_emoji_form(utf8proc_int32_t cp) {
  return utf8proc_get_property(cp)->boundclass == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC || cp == '#' ||
         cp == '*' || (cp >= '0' && cp <= '9');
}

utf8proc_ssize_t decode(std::string_view text, std::size_t at, utf8proc_int32_t& cp) {
  return utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                          static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
}

}  // namespace

std::size_t ClusterScan::begin(std::string_view text, std::size_t start) {
  code_points_ = 1;
  state_ = 0;
  open_ = false;
  // Plain ASCII is by far the common case and needs no tables.
  const auto c = static_cast<unsigned char>(text[start]);
  if (c >= 0x20 && c < 0x7F) {
    width_ = 1;
    hidden_ = false;
    prev_ = c;
    if (start + 1 == text.size()) {
      open_ = true;
      return start + 1;
    }
    if (static_cast<unsigned char>(text[start + 1]) < 0x80) return start + 1;
    return extend(text, start + 1);
  }
  utf8proc_int32_t cp = 0;
  const auto n = decode(text, start, cp);
  if (n <= 0) {
    width_ = 0;
    hidden_ = true;
    return start + 1;
  }
  const std::size_t end = start + static_cast<std::size_t>(n);
  if (is_control(cp)) {
    width_ = 0;
    hidden_ = true;
    return end;
  }
  width_ = static_cast<std::size_t>(std::clamp(utf8proc_charwidth(cp), 0, 2));
  hidden_ = width_ == 0;
  prev_ = cp;
  return extend(text, end);
}

std::size_t ClusterScan::resume(std::string_view text, std::size_t from) {
  return open_ ? extend(text, from) : from;
}

std::size_t ClusterScan::extend(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size()) {
    utf8proc_int32_t next = 0;
    const auto m = decode(text, end, next);
    if (m <= 0 || is_control(next) || utf8proc_grapheme_break_stateful(prev_, next, &state_)) {
      open_ = false;
      return end;
    }
    // The second code point decides the width of two kinds of cluster that
    // the first alone does not: an emoji presentation, and a flag (a pair
    // of regional indicators, each one column on its own).
    if (++code_points_ == 2 && !hidden_) {
      if ((next == 0xFE0F && takes_emoji_form(prev_)) ||
          (is_regional_indicator(prev_) && is_regional_indicator(next)))
        width_ = 2;
    }
    prev_ = next;
    end += static_cast<std::size_t>(m);
  }
  open_ = true;
  return end;
}

Cluster next_cluster(std::string_view text, std::size_t start) {
  ClusterScan scan;
  const std::size_t end = scan.begin(text, start);
  return Cluster{end, scan.width(), scan.hidden()};
}

std::size_t display_width(std::string_view s) {
  std::size_t width = 0;
  for_each_cluster(s, [&](std::string_view, std::size_t w) { width += w; });
  return width;
}

// A code point is at most four bytes, so the first one always fits.
std::string_view cell_symbol(std::string_view cluster) { return first_bytes(cluster, kMaxClusterBytes); }

std::size_t cluster_start_at_or_before(std::string_view text, std::size_t offset) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t end = next_cluster(text, i).end;
    if (end > offset) return i;
    i = end;
  }
  return std::min(offset, text.size());
}

}  // namespace tarrydex::text
