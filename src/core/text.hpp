// Text helpers shared by the command line and the terminal application:
// UTF-8 checks and making service text harmless before it is shown to a
// person (widths are in text_width.hpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarrydex::text {

bool is_valid_utf8(std::string_view s);

// Control characters that could drive a terminal become visible text:
// C0 bytes other than tab and line feed as "^@".."^_" (ESC as "^["), DEL as
// "^?", and U+0080..U+009F as "M-^@".."M-^_". So do the characters that
// reorder or break what follows them on the line: the bidirectional
// embeddings, overrides and isolates (U+202A..U+202E, U+2066..U+2069) and
// the line and paragraph separators (U+2028, U+2029), as "<U+202E>". Bytes
// that are not UTF-8 become U+FFFD. Everything else is unchanged, and each
// code point is mapped on its own.
std::string neutralize_controls(std::string_view s);

// Calls f(code_point, byte_offset, byte_length) for every scalar value of a
// valid UTF-8 text (invalid bytes are reported as U+FFFD of length 1).
template <class F>
void for_each_code_point(std::string_view s, F&& f);

// Decodes one code point at s[i]; returns its length (1 for an invalid byte,
// with cp set to U+FFFD).
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& cp);

void append_utf8(std::string& out, char32_t cp);

// The first `n` characters (code points) of s.
std::string_view first_chars(std::string_view s, std::size_t n);

// The longest prefix of at most `max_bytes` bytes that ends on a character
// boundary.
std::string_view first_bytes(std::string_view s, std::size_t max_bytes);

// The `n` ASCII digits of s at `pos` as a number, for fixed-width fields
// of timestamps; false when the text is too short or any is not a digit.
bool fixed_digits(std::string_view s, std::size_t pos, std::size_t n, int& value);

template <class F>
void for_each_code_point(std::string_view s, F&& f) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    std::size_t n = decode_at(s, i, cp);
    f(cp, i, n);
    i += n;
  }
}

}  // namespace tarrydex::text
