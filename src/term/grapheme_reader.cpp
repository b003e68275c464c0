#include "term/grapheme_reader.hpp"

#include <algorithm>
#include <cstring>

#include "core/text_width.hpp"

namespace tarrydex::term {

namespace {

constexpr std::size_t kMaxPiece = 64 * 1024;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

GraphemeReader::GraphemeReader(TextSource source)
    : source_(source),
      direct_(!source.filter && source.lead.empty() && !source.first_line),
      buf_(source.lead) {}

bool GraphemeReader::more() {
  if (direct_ || source_done_) return false;
  const std::string_view t = source_.text;
  std::size_t end = std::min(t.size(), source_pos_ + piece_);
  piece_ = std::min(piece_ * 2, kMaxPiece);
  // Back to a code point boundary. A sequence is a lead byte and at most
  // three continuation bytes, so a byte that is no continuation starts one,
  // and past three continuation bytes in a row no sequence can reach.
  if (end < t.size() && is_continuation(t[end])) {
    for (std::size_t back = 1; back <= 3 && end - back > source_pos_; ++back) {
      if (!is_continuation(t[end - back])) {
        end -= back;
        break;
      }
    }
  }
  bool last = end == t.size();
  if (source_.first_line) {
    // One byte further, so that a CR at the end of this piece is seen with
    // the line feed after it.
    const std::size_t look = std::min(end + 1, t.size());
    if (const void* nl = std::memchr(t.data() + source_pos_, '\n', look - source_pos_)) {
      end = static_cast<std::size_t>(static_cast<const char*>(nl) - t.data());
      if (end > source_pos_ && t[end - 1] == '\r') --end;
      last = true;
    }
  }
  const std::string_view piece = t.substr(source_pos_, end - source_pos_);
  // What was read is gone, and so is what a cell will not keep of the
  // grapheme being scanned: the rest is at most a cell's worth, however
  // long the grapheme goes on.
  buf_.erase(0, pos_);
  if (scanning_) {
    scan_end_ -= pos_;
    if (kept_ == 0 && scan_end_ > text::kMaxClusterBytes) {
      kept_ = text::cell_symbol(std::string_view(buf_).substr(0, scan_end_)).size();
    }
    if (kept_ > 0) {
      buf_.erase(kept_, scan_end_ - kept_);
      scan_end_ = kept_;
    }
  }
  pos_ = 0;
  if (source_.filter) {
    buf_ += source_.filter(piece);
  } else {
    buf_ += piece;
  }
  source_pos_ = end;
  source_done_ = last;
  return true;
}

std::optional<GraphemeReader::Grapheme> GraphemeReader::next() {
  for (;;) {
    const std::string_view text = prepared();
    if (!scanning_) {
      if (pos_ >= text.size()) {
        if (!more()) return std::nullopt;
        continue;
      }
      scan_end_ = scan_.begin(text, pos_);
      scanning_ = true;
    } else {
      scan_end_ = scan_.resume(text, scan_end_);
    }
    // A grapheme that reaches the end of what is prepared may go on in the
    // next piece: prepare it and scan on from where the scan stopped.
    if (scan_end_ == text.size() && more()) continue;
    scanning_ = false;
    const std::string_view whole = text.substr(pos_, scan_end_ - pos_);
    const Grapheme g{kept_ > 0 ? whole.substr(0, kept_) : text::cell_symbol(whole),
                     static_cast<std::uint8_t>(scan_.width())};
    kept_ = 0;
    pos_ = scan_end_;
    return g;
  }
}

std::string fit(const TextSource& source, std::size_t columns) {
  GraphemeReader reader(source);
  std::string out;
  std::size_t used = 0;
  while (auto g = reader.next()) {
    out += g->text;
    if (g->width == 0) continue;
    if (used + g->width > columns) break;
    used += g->width;
  }
  return out;
}

}  // namespace tarrydex::term
