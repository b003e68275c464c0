// Where a text stops being JSON, and why, for the decoder's error messages.
// The decoder's parser finds a malformed input fast but not where it goes
// wrong (a bad byte anywhere is reported at the start, a broken `tru` as a
// boolean); this plain sequential reading, run only once a read has failed,
// names the first fault at the byte where a reader stops. Internal to
// src/api.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarrydex::json::detail {

struct SyntaxError {
  std::string message;  // "expected value", "EOF while parsing a list", ...
  // Bytes read up to and including the one at fault; the input's length for
  // an input that ends too early.
  std::size_t end = 0;
};

// JSON's white space: nothing else may stand between its tokens.
inline bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Whether a backslash and `c` make one of JSON's one-letter escapes.
inline bool is_short_escape(char c) {
  switch (c) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return true;
    default:
      return false;
  }
}

// The first syntax error of `in` as one JSON value followed only by white
// space, nesting deeper than `max_depth` included; none for well-formed JSON.
std::optional<SyntaxError> first_syntax_error(std::string_view in, std::size_t max_depth);

}  // namespace tarrydex::json::detail
