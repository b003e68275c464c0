#include "core/text.hpp"

#include <utf8proc.h>

namespace tarrydex::text {

std::size_t decode_at(std::string_view s, std::size_t i, char32_t& cp) {
  utf8proc_int32_t c = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &c);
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

std::size_t display_width(std::string_view s) {
  std::size_t width = 0;
  for_each_code_point(s, [&](char32_t cp, std::size_t, std::size_t) {
    int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
    if (w > 0) width += static_cast<std::size_t>(w);
  });
  return width;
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
      out += static_cast<char>(cp - 0x80 + 0x40);
    } else if (n == 1) {  // not UTF-8: a lone byte >= 0x80
      append_utf8(out, 0xFFFD);
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  return out;
}

bool fixed_digits(std::string_view s, std::size_t pos, std::size_t n, int& value) {
  if (pos > s.size() || n > s.size() - pos) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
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
