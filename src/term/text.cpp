/*
 * Measures styled lines in display columns and cuts a string into lines of one style.
 */
#include "term/text.hpp"

#include "core/text_width.hpp"

namespace tarrydex::term {

std::size_t Line::width() const {
  std::size_t w = 0;
  for (const Span& s : spans) w += text::display_width(s.content);
  return w;
}

Text text_from_lines(const std::string& s, Style style) {
  Text out;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t nl = s.find('\n', start);
    std::size_t end = nl == std::string::npos ? s.size() : nl;
    // The `end > start` test keeps an empty line from looking at the byte before it; "a\r\nb\r"
    // gives "a" and "b\r".
    std::size_t stop = (nl != std::string::npos && end > start && s[end - 1] == '\r') ? end - 1 : end;
    out.emplace_back(s.substr(start, stop - start), style);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

}  // namespace tarrydex::term
