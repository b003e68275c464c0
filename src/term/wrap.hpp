// Word wrap drawn straight into a buffer as lines arrive (the rules are
// those of paragraph.hpp). The wrap of a line is decided row by row, so a
// line is read only as far as the rows that are skipped by the scroll or
// shown in the area need; once the area is full, no further line is read.
// A million-character line in a detail view costs what the screen shows.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "term/buffer.hpp"
#include "term/grapheme_reader.hpp"
#include "term/style.hpp"

namespace tarrydex::term {

// One run of a line: a text read through its source, in one style.
struct TextRun {
  TextSource source;
  Style style;
};

class WrapWriter {
 public:
  // Rows go into `area` (clipped to the buffer) from its top, after the
  // first `scroll` wrapped rows, which are skipped.
  WrapWriter(Rect area, Buffer& buf, std::uint32_t scroll);

  // Wraps one more line (the runs in order, as one row of text) and draws
  // its rows that show. An empty line takes one row.
  void add_line(std::span<const TextRun> runs);
  void add_line(std::initializer_list<TextRun> runs) { add_line(std::span(runs.begin(), runs.size())); }

  // No row of a further line could show.
  bool full() const { return full_; }

 private:
  struct Glyph {
    std::string symbol;
    std::uint8_t width;
    Style style;
  };
  // The run of glyphs being read: blanks before the first word of the line,
  // blanks after a word, a word that may still fit the row, or a word
  // already known not to fit, which is broken wherever the row is full.
  enum class Run : std::uint8_t { None, Leading, Pending, Word, Broken };

  void take(std::string_view g, std::uint8_t width, const Style& style);
  void end_run();
  void place(std::string_view g, std::uint8_t width, const Style& style);
  void place_broken(std::string_view g, std::uint8_t width, const Style& style);
  void emit();

  Rect area_;
  Buffer& buf_;
  std::uint32_t skip_;
  std::uint32_t y_;
  bool full_;

  // The line being wrapped: the row being filled and the run being read.
  std::uint32_t row_width_ = 0;
  std::size_t row_glyphs_ = 0;
  std::uint32_t x_ = 0;
  bool has_word_ = false;
  Run run_ = Run::None;
  // Blanks after a word, kept as far as they could ever go on the row.
  std::vector<Glyph> pending_;
  std::size_t pending_width_ = 0;
  std::vector<Glyph> word_;
  std::size_t word_width_ = 0;
};

}  // namespace tarrydex::term
