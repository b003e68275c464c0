/*
 * Checks a whole text against the JSON grammar without building values, and gives the first fault
 * with the number of bytes read up to it. Each call makes a fresh Reader, whose walk loops over a
 * state that says what may come next while smaller steps consume the scalars and keys. They share
 * a position that never moves back and a stack of open brackets. A failing step stores its error
 * and returns false, which is passed up unchanged to run. The decoder asks for this on its failure
 * paths, to name and place a fault.
 */
#include "api/json_syntax.hpp"

#include <vector>

#include "core/text.hpp"

namespace tarrydex::json::detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One pass, left to right, keeping only the stack of open containers (at
// most `max_depth` deep), so that any input is read in bounded memory.
class Reader {
 public:
  Reader(std::string_view in, std::size_t max_depth) : in_(in), max_depth_(max_depth) {}

  std::optional<SyntaxError> run() {
    if (walk()) return std::nullopt;
    return error_;
  }

 private:
  bool walk() {
    // The first place after an opening bracket is kept apart from the place after a comma: `[]`
    // may close at once, while `[1,]` is a trailing comma.
    enum class Want { Value, FirstValueOrEnd, NextValue, FirstKeyOrEnd, NextKey, Colon, CommaOrEnd };
    Want want = Want::Value;
    for (;;) {
      while (i_ < in_.size() && is_space(in_[i_])) ++i_;
      const bool at_end = i_ >= in_.size();
      // The zero is a filler for the end of input and can also be a real input byte, so each case
      // tests at_end before it judges c.
      const char c = at_end ? '\0' : in_[i_];
      switch (want) {
        case Want::FirstValueOrEnd:
          if (at_end) return eof("EOF while parsing a list");
          if (c == ']') {
            close();
            want = Want::CommaOrEnd;
            continue;
          }
          [[fallthrough]];
        case Want::Value:
        case Want::NextValue:
          if (at_end) return eof("EOF while parsing a value");
          if (want == Want::NextValue && c == ']') return here("trailing comma");
          if (c == '[' || c == '{') {
            // Tested before the push, so the stack never exceeds the limit: with max_depth 2,
            // `[[[` fails at the third bracket with end 3.
            if (stack_.size() >= max_depth_) return here("recursion limit exceeded");
            stack_.push_back(c);
            ++i_;
            want = c == '[' ? Want::FirstValueOrEnd : Want::FirstKeyOrEnd;
            continue;
          }
          if (!scalar()) return false;
          want = Want::CommaOrEnd;
          continue;
        case Want::FirstKeyOrEnd:
        case Want::NextKey:
          if (at_end) return eof("EOF while parsing an object");
          if (c == '}') {
            if (want == Want::NextKey) return here("trailing comma");
            close();
            want = Want::CommaOrEnd;
            continue;
          }
          if (c != '"') return here("key must be a string");
          if (!string()) return false;
          want = Want::Colon;
          continue;
        case Want::Colon:
          if (at_end) return eof("EOF while parsing an object");
          if (c != ':') return here("expected `:`");
          ++i_;
          want = Want::Value;
          continue;
        case Want::CommaOrEnd: {
          if (stack_.empty()) {
            // The sole successful way out of the loop: one complete value, no open bracket and
            // nothing but whitespace after it.
            return at_end || here("trailing characters");
          }
          const bool list = stack_.back() == '[';
          if (at_end) return eof(list ? "EOF while parsing a list" : "EOF while parsing an object");
          if (c == ',') {
            ++i_;
            want = list ? Want::NextValue : Want::NextKey;
          } else if (c == (list ? ']' : '}')) {
            // The state stays CommaOrEnd, since a closed container is itself a finished value in
            // its parent; this is how `]]` closes two levels.
            close();
          } else {
            return here(list ? "expected `,` or `]`" : "expected `,` or `}`");
          }
          continue;
        }
      }
    }
  }

  // Needs a non-empty stack whose top matches the bracket at i_; callers check both.
  void close() {
    stack_.pop_back();
    ++i_;
  }

  // Each returns false, for `return here(...)` where a reading step fails.
  bool fail(std::string message, std::size_t end) {
    error_ = SyntaxError{std::move(message), end};
    return false;
  }
  // The byte at the current position is at fault.
  bool here(std::string message) { return fail(std::move(message), i_ + 1); }
  bool eof(std::string message) { return fail(std::move(message), in_.size()); }

  bool scalar() {
    switch (in_[i_]) {
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        if (in_[i_] == '-' || is_digit(in_[i_])) return number();
        return here("expected value");
    }
  }

  // Does not look past the word: in a root `truex` the word passes and walk then reports the `x`
  // as trailing characters, end 5.
  bool literal(std::string_view word) {
    for (char w : word) {
      if (i_ >= in_.size()) return eof("EOF while parsing a value");
      if (in_[i_] != w) return here("expected ident");
      ++i_;
    }
    return true;
  }

  // Requires at least one digit, so `1.` and `1e+` fail at the end of input.
  bool digits() {
    if (i_ >= in_.size()) return eof("EOF while parsing a value");
    if (!is_digit(in_[i_])) return here("invalid number");
    while (i_ < in_.size() && is_digit(in_[i_])) ++i_;
    return true;
  }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  bool number() {
    if (in_[i_] == '-') ++i_;
    if (i_ < in_.size() && in_[i_] == '0') {
      ++i_;
      // A digit after a leading zero is refused here: `01` stops with end 2.
      if (i_ < in_.size() && is_digit(in_[i_])) return here("invalid number");
    } else if (!digits()) {
      return false;
    }
    if (i_ < in_.size() && in_[i_] == '.') {
      ++i_;
      if (!digits()) return false;
    }
    if (i_ < in_.size() && (in_[i_] == 'e' || in_[i_] == 'E')) {
      ++i_;
      if (i_ < in_.size() && (in_[i_] == '+' || in_[i_] == '-')) ++i_;
      if (!digits()) return false;
    }
    return true;
  }

  bool string() {
    ++i_;  // the opening quote
    for (;;) {
      if (i_ >= in_.size()) return eof("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(in_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return here("control character (\\u0000-\\u001F) found while parsing a string");
      if (c == '\\') {
        if (!escape()) return false;
        continue;
      }
      if (c < 0x80) {
        ++i_;
        continue;
      }
      char32_t cp = 0;
      const std::size_t n = text::decode_at(in_, i_, cp);
      // No byte from 0x80 up is a character by itself in UTF-8, so a length of 1 here means a
      // malformed sequence.
      if (n == 1) return here("invalid unicode code point");
      i_ += n;
    }
  }

  bool escape() {
    ++i_;  // the backslash
    if (i_ >= in_.size()) return eof("EOF while parsing a string");
    if (is_short_escape(in_[i_])) {
      ++i_;
      return true;
    }
    if (in_[i_] != 'u') return here("invalid escape");
    ++i_;
    unsigned cp = 0;
    if (!hex4(cp)) return false;
    // Ends with the last digit of the escape that cannot stand.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in hex escape", i_);
    if (cp < 0xD800 || cp > 0xDBFF) return true;
    if (i_ + 1 >= in_.size() || in_[i_] != '\\' || in_[i_ + 1] != 'u') {
      return fail("lone leading surrogate in hex escape", i_);
    }
    i_ += 2;
    unsigned low = 0;
    if (!hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape", i_);
    return true;
  }

  // Builds the value a digit at a time, so `00e9` gives 14 * 16 + 9 = 233, and leaves i_ just past
  // the fourth digit, which the surrogate errors use as their end.
  bool hex4(unsigned& value) {
    value = 0;
    for (int k = 0; k < 4; ++k) {
      if (i_ >= in_.size()) return eof("EOF while parsing a string");
      const int digit = hex_value(in_[i_]);
      if (digit < 0) return here("invalid escape");
      value = value * 16 + static_cast<unsigned>(digit);
      ++i_;
    }
    return true;
  }

  std::string_view in_;
  std::size_t max_depth_;
  std::size_t i_ = 0;
  std::vector<char> stack_;
  std::optional<SyntaxError> error_;
};

}  // namespace

std::optional<SyntaxError> first_syntax_error(std::string_view in, std::size_t max_depth) {
  return Reader(in, max_depth).run();
}

}  // namespace tarrydex::json::detail
