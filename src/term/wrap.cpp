/*
 * Sorts each line's graphemes into runs of blanks and words. `take` holds back a word and the
 * blanks before it until the run ends and `end_run` places them, or the word proves too wide and
 * is broken over the following rows. Row and run state starts afresh with each line, while
 * `skip_`, `y_` and `full_` carry over, so lines must be added in display order.
 */
#include "term/wrap.hpp"

namespace tarrydex::term {

WrapWriter::WrapWriter(Rect area, Buffer& buf, std::uint32_t scroll)
    : area_(area.intersection(buf.area())), buf_(buf), skip_(scroll), y_(area_.y), full_(area_.empty()) {}

void WrapWriter::add_line(std::span<const TextRun> runs) {
  if (full_) return;
  row_width_ = 0;
  row_glyphs_ = 0;
  x_ = area_.x;
  has_word_ = false;
  run_ = Run::None;
  pending_.clear();
  pending_width_ = 0;
  for (const TextRun& run : runs) {
    GraphemeReader reader(run.source);
    while (!full_) {
      auto g = reader.next();
      if (!g) break;
      if (g->width > 0) take(g->text, g->width, run.style);
    }
    if (full_) return;
  }
  end_run();
  if (full_) return;
  // Blanks after the last word stay as far as they fit.
  for (const Glyph& g : pending_) {
    if (row_width_ + g.width > area_.width) break;
    place(g.symbol, g.width, g.style);
  }
  emit();
}

void WrapWriter::take(std::string_view g, std::uint8_t width, const Style& style) {
  const bool blank = g == " ";
  const bool in_blanks = run_ == Run::Leading || run_ == Run::Pending;
  if (run_ == Run::None || blank != in_blanks) {
    end_run();
    if (full_) return;
    if (blank) {
      run_ = has_word_ ? Run::Pending : Run::Leading;
      pending_.clear();
      pending_width_ = 0;
    } else {
      run_ = Run::Word;
      word_.clear();
      word_width_ = 0;
    }
  }
  switch (run_) {
    case Run::Leading:  // blanks that start a line are content
    case Run::Broken:
      place_broken(g, width, style);
      return;
    case Run::Pending:
      // Storage stops at the area's width but the width goes on counting, so a word after too many
      // blanks fails the fit test below instead of following a shortened gap.
      if (pending_.size() < area_.width) pending_.push_back(Glyph{std::string(g), width, style});
      pending_width_ += width;
      return;
    case Run::Word:
      word_.push_back(Glyph{std::string(g), width, style});
      word_width_ += width;
      // `row_width_` does not yet count the held blanks and word. In 5 columns, "ab cde" reaches
      // 2+1+2 at "d" and fits, then 2+1+3 at "e", and "cde" moves down.
      if (row_width_ + pending_width_ + word_width_ <= area_.width) return;
      // The word cannot go on this row after the blanks: it starts the next
      // row (the blanks at the break are dropped) and breaks where rows fill.
      if (row_glyphs_ > 0) emit();
      pending_.clear();
      pending_width_ = 0;
      run_ = Run::Broken;
      for (const Glyph& w : word_) {
        if (full_) return;
        place_broken(w.symbol, w.width, w.style);
      }
      word_.clear();
      return;
    case Run::None:
      return;
  }
}

void WrapWriter::end_run() {
  if (run_ == Run::Word) {  // it fitted, blanks before it and all
    for (const Glyph& g : pending_) place(g.symbol, g.width, g.style);
    for (const Glyph& g : word_) place(g.symbol, g.width, g.style);
    word_.clear();
  }
  if (run_ == Run::Word || run_ == Run::Broken) {
    has_word_ = true;
    pending_.clear();
    pending_width_ = 0;
  }
  run_ = Run::None;
}

void WrapWriter::place(std::string_view g, std::uint8_t width, const Style& style) {
  // Skipped rows are measured but not drawn, so the breaks fall in the same places whatever the
  // scroll.
  if (skip_ == 0) {
    x_ = buf_.set_string(static_cast<std::uint16_t>(x_), static_cast<std::uint16_t>(y_), g, style,
                         area_.right() - x_);
  }
  row_width_ += width;
  ++row_glyphs_;
}

void WrapWriter::place_broken(std::string_view g, std::uint8_t width, const Style& style) {
  // A glyph wider than the area still goes on an empty row, as another row would give it no more
  // room.
  if (row_width_ + width > area_.width && row_glyphs_ > 0) {
    emit();
    if (full_) return;
  }
  place(g, width, style);
}

void WrapWriter::emit() {
  // With a scroll of 2, the first two rows leave `y_` at the top.
  if (skip_ > 0) {
    --skip_;
  } else if (++y_ >= area_.bottom()) {
    full_ = true;
  }
  row_width_ = 0;
  row_glyphs_ = 0;
  x_ = area_.x;
}

}  // namespace tarrydex::term
