// Reading a text grapheme by grapheme, as far as a widget needs and no
// further. Service texts can be a million characters long while a cell
// shows ten of them, so nothing here looks at the whole text up front:
// the text is prepared (lead, line cut, filter) piece by piece as the
// reading advances, and a reader that stops after one row has prepared
// little more than that row.
//
// The filter turns text into what is shown (for example control characters
// into visible text). It must map each code point on its own, so that
// filtering the pieces of a text one by one and joining the results gives
// the text filtered whole; pieces are cut on code point boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text_width.hpp"

namespace tarrydex::term {

using TextFilter = std::string (*)(std::string_view);

// A text as a widget reads it. The views must outlive the reading.
struct TextSource {
  std::string_view text;
  TextFilter filter = nullptr;  // applied to `text` (not to `lead`) as it is read
  std::string_view lead;        // read first, as it is, as one text with `text`
  bool first_line = false;      // `text` ends before its first line feed and a CR just before it

  // NOLINTNEXTLINE(google-explicit-constructor): implicit by design
  TextSource(std::string_view t = {}, TextFilter f = nullptr) : text(t), filter(f) {}
  TextSource with_lead(std::string_view l) const {
    TextSource s = *this;
    s.lead = l;
    return s;
  }
  TextSource up_to_line_end() const {
    TextSource s = *this;
    s.first_line = true;
    return s;
  }
};

class GraphemeReader {
 public:
  explicit GraphemeReader(TextSource source);

  struct Grapheme {
    std::string_view text;  // what a cell keeps of it (text::cell_symbol); valid until the next call
    std::uint8_t width;     // columns: 1 or 2, or 0 for what takes no cell (see Buffer::set_string)
  };
  // The next grapheme cluster, split as Buffer::set_string splits the
  // prepared text whole; none at the end. Only what is not read yet is
  // kept, so reading far into a long text holds one piece at a time, and
  // one long grapheme is scanned once, holding what a cell keeps of it.
  std::optional<Grapheme> next();

 private:
  std::string_view prepared() const { return direct_ ? source_.text : std::string_view(buf_); }
  // Prepares the next piece of the source into buf_; false when none is left.
  bool more();

  TextSource source_;
  bool direct_;  // nothing to prepare: the text is read where it is
  bool source_done_ = false;
  std::size_t source_pos_ = 0;
  std::size_t piece_ = 256;  // grows, so that long reads take few pieces
  std::string buf_;
  std::size_t pos_ = 0;
  // The grapheme at pos_ while it is scanned across pieces: the scan, where
  // it stopped in the prepared text, and, once it is longer than a cell
  // keeps, how much of it is kept (the bytes after that are dropped).
  text::ClusterScan scan_;
  bool scanning_ = false;
  std::size_t scan_end_ = 0;
  std::size_t kept_ = 0;
};

// The start of the prepared text that covers what a row of `columns`
// columns shows of it: every grapheme that fits and the one after them, at
// which Buffer::set_string stops as it would on the whole text.
std::string fit(const TextSource& source, std::size_t columns);

}  // namespace tarrydex::term
