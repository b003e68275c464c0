/*
 * Cuts incoming bytes into lines and queues them for `next`. `feed` may be called with pieces of
 * any size: an unfinished line waits in `pending_`, and one that outgrows the bound switches to
 * skipping until its newline or `finish`. An overlong line still yields one queue entry, so the
 * reader's user learns of it in order.
 */
#include "mcp/line_reader.hpp"

namespace tarrydex::mcp {

void LineReader::complete(std::string_view rest) {
  // One byte more than the bound may be the CR of a CRLF line end.
  if (pending_.size() + rest.size() > max_ + 1) {
    pending_.clear();
    ready_.push_back(Line{{}, true});
    return;
  }
  pending_.append(rest);
  if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
  // With a bound of 4, "abcd" plus CR passes the first check and fits once the CR is gone; "abcde"
  // passes it too and is caught here.
  if (pending_.size() > max_) {
    pending_.clear();
    ready_.push_back(Line{{}, true});
    return;
  }
  ready_.push_back(Line{std::move(pending_), false});
  pending_.clear();
}

void LineReader::feed(std::string_view bytes) {
  if (ended_) return;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    if (skipping_) {
      if (end == std::string_view::npos) return;
      skipping_ = false;
      ready_.push_back(Line{{}, true});
    } else if (end != std::string_view::npos) {
      complete(bytes.substr(0, end));
    } else if (pending_.size() + bytes.size() > max_ + 1) {
      // Too long already: nothing of it is kept.
      pending_.clear();
      pending_.shrink_to_fit();
      skipping_ = true;
      return;
    } else {
      pending_.append(bytes);
      return;
    }
    bytes.remove_prefix(end + 1);
  }
}

void LineReader::finish() {
  if (ended_) return;
  ended_ = true;
  if (skipping_) {
    skipping_ = false;
    ready_.push_back(Line{{}, true});
  } else if (!pending_.empty()) {
    complete({});
  }
}

std::optional<LineReader::Line> LineReader::next() {
  if (ready_.empty()) return std::nullopt;
  Line line = std::move(ready_.front());
  ready_.pop_front();
  return line;
}

}  // namespace tarrydex::mcp
