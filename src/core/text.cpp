/*
 * Decodes, checks and cuts UTF-8, and turns characters that could steer a terminal into visible
 * text. decode_at is the shared step: neutralize_controls, first_bytes and first_chars advance by
 * the length it returns, which is at least 1 even on malformed input, so their loops end. The
 * cutting functions return views into the caller's text, which must outlive them.
 */
#include "core/text.hpp"

#include <utf8proc.h>

namespace tarrydex::text {
namespace {

// A title cut before its closing mark would turn the columns after it
// around; a separator would end the line inside a table cell.
bool reorders_or_breaks_line(char32_t cp) {
  return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029;
}

}  // namespace

std::size_t decode_at(std::string_view s, std::size_t i, char32_t& cp) {
  utf8proc_int32_t c = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &c);
  // An empty rest (i == s.size()) also lands here and reports length 1, so callers must keep i
  // below the size.
  if (n <= 0) {
    cp = 0xFFFD;
    return 1;
  }
  cp = static_cast<char32_t>(c);
  return static_cast<std::size_t>(n);
}

void append_utf8(std::string& out, char32_t cp) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    utf8proc_int32_t c = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &c);
    if (n <= 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

std::string neutralize_controls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if ((b < 0x20 && b != '\t' && b != '\n')) {
        out += '^';
        out += static_cast<char>(b + 0x40);
      } else if (b == 0x7F) {
        out += "^?";
      } else {
        out += static_cast<char>(b);
      }
      ++i;
      continue;
    }
    char32_t cp = 0;
    std::size_t n = decode_at(s, i, cp);
    if (cp >= 0x80 && cp <= 0x9F) {
      out += "M-^";
      // U+009B gives 0x9B - 0x80 + 0x40 = 0x5B, so it shows as "M-^[".
      out += static_cast<char>(cp - 0x80 + 0x40);
    } else if (reorders_or_breaks_line(cp)) {
      out += "<U+";
      // Four hex digits are enough: every character matched here lies below U+10000.
      for (int shift = 12; shift >= 0; shift -= 4) out += "0123456789ABCDEF"[(cp >> shift) & 0xF];
      // A genuine U+FFFD is three bytes long, so length 1 singles out a decoding failure.
      out += '>';
    } else if (n == 1) {  // not UTF-8: a lone byte >= 0x80
      append_utf8(out, 0xFFFD);
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string_view first_bytes(std::string_view s, std::size_t max_bytes) {
  std::size_t end = 0;
  while (end < s.size()) {
    char32_t cp = 0;
    const std::size_t n = decode_at(s, end, cp);
    // With max_bytes 4, "ab€" stops at "ab": 2 + 3 exceeds 4.
    if (end + n > max_bytes) break;
    end += n;
  }
  return s.substr(0, end);
}

bool fixed_digits(std::string_view s, std::size_t pos, std::size_t n, int& value) {
  // Subtracting after the first test avoids the overflow that pos + n could have.
  if (pos > s.size() || n > s.size() - pos) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    // On a non-digit, value keeps the digits read so far; use it only after true.
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t end = 0;
  for (std::size_t count = 0; count < n && end < s.size(); ++count) {
    char32_t cp = 0;
    end += decode_at(s, end, cp);
  }
  return s.substr(0, end);
}

}  // namespace tarrydex::text
