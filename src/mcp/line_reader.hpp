// The server's input: messages one per line, of a bounded length. A line
// longer than the bound is never held whole: its start is dropped as soon
// as it passes the bound and the rest is read past up to its line end, so
// a client cannot make the server hold more than the bound and one read.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarrydex::mcp {

// The longest message the server takes: 4 MiB.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{4} << 20;

class LineReader {
 public:
  explicit LineReader(std::size_t max_bytes = kMaxMessageBytes) : max_(max_bytes) {}

  // Takes bytes read from the input.
  void feed(std::string_view bytes);
  // Says the input has ended: a last line without a line end still counts.
  void finish();

  struct Line {
    // The message without its line end (and without a CR before it).
    std::string text;
    // The line was longer than the bound; `text` is empty.
    bool overlong = false;
  };
  // The next whole line, if one is in.
  std::optional<Line> next();
  // The input has ended and every line has been taken.
  bool done() const { return ended_ && ready_.empty(); }

 private:
  void complete(std::string_view rest);

  std::size_t max_;
  std::string pending_;    // the start of a line whose end has not come
  bool skipping_ = false;  // inside an overlong line, until its end
  bool ended_ = false;
  std::deque<Line> ready_;
};

}  // namespace tarrydex::mcp
