#include "net/url.hpp"

namespace tarrydex::net::url {
namespace {

bool is_alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void append_percent(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xf];
}

}  // namespace

std::string form_encode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_')
      out += ch;
    else if (c == ' ')
      out += '+';
    else
      append_percent(out, c);
  }
  return out;
}

std::string path_segment(std::string_view s) {
  // A segment made only of dots ("." or "..") would be taken as a step in
  // the path, so its dots are encoded; anywhere else a dot is plain text and
  // stays as it is (a version such as 0.2.0 is sent unchanged).
  const bool only_dots = !s.empty() && s.find_first_not_of('.') == std::string_view::npos;
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_alnum(c) || c == '-' || c == '_' || c == '~' || (c == '.' && !only_dots))
      out += ch;
    else
      append_percent(out, c);
  }
  return out;
}

}  // namespace tarrydex::net::url
