// How much room text takes on a terminal, counted the way a terminal draws
// it: by grapheme clusters (a letter with its accents, an emoji with its
// modifiers and joiners, a flag, a Hangul syllable made of jamo), not by
// code points. The command line's tables and the full-screen application
// measure and cut text with these functions alone, so both agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarrydex::text {

// What one cell of the screen keeps of a cluster. A cluster has no size
// limit of its own (a letter may carry a million accents), so the rest of a
// longer one is dropped rather than sent to the terminal for every frame.
inline constexpr std::size_t kMaxClusterBytes = 32;

// Scans one grapheme cluster, also across the pieces of a text that is
// prepared piece by piece: `begin` starts it, and when it reached the end of
// the text it was given, `resume` goes on in the next text with the state
// carried over. Both return the end of what has been scanned so far.
class ClusterScan {
 public:
  std::size_t begin(std::string_view text, std::size_t start);
  std::size_t resume(std::string_view text, std::size_t from);

  // Columns the cluster takes: 1 or 2, or 0 when it takes no cell at all
  // (a control character, a zero-width cluster, a byte that is not UTF-8).
  std::size_t width() const { return hidden_ ? 0 : width_; }
  bool hidden() const { return hidden_; }

 private:
  std::size_t extend(std::string_view text, std::size_t from);

  std::int32_t prev_ = 0;
  std::int32_t state_ = 0;
  std::size_t code_points_ = 0;
  std::size_t width_ = 0;
  bool hidden_ = false;
  bool open_ = false;  // the cluster may go on after what was scanned
};

// The cluster of `text` that starts at `start`.
struct Cluster {
  std::size_t end;
  std::size_t width;
  bool hidden;
};
Cluster next_cluster(std::string_view text, std::size_t start);

// Calls f(cluster, width) for every cluster that takes a cell.
template <class F>
void for_each_cluster(std::string_view text, F&& f) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Cluster c = next_cluster(text, i);
    if (!c.hidden) f(text.substr(i, c.end - i), c.width);
    i = c.end;
  }
}

// Columns the text takes in a terminal: wide clusters (CJK, emoji) two,
// others one, and controls and zero-width clusters none.
std::size_t display_width(std::string_view s);

// The part of a cluster that a cell keeps: at most kMaxClusterBytes bytes,
// ending on a code point boundary, and always the first code point.
std::string_view cell_symbol(std::string_view cluster);

// `offset` when it is a cluster boundary of `text`, else the start of the
// cluster that holds it: where a cut that must not split a cluster goes.
std::size_t cluster_start_at_or_before(std::string_view text, std::size_t offset);

}  // namespace tarrydex::text
