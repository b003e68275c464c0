#include "cli/notices.hpp"

#include <fmt/format.h>

namespace tarrydex::cli {

void offline_notice(const Output& out, std::string_view text) {
  constexpr TextStyle kNoticeText{Color::Yellow, false, false, false};
  out.print_err(fmt::format("{} {}\n", out.err_notice_mark(), out.err_paint(kNoticeText, text)));
}

std::string one_line(const Error& e) {
  std::string s = e.message();
  for (const std::string& cause : e.causes()) s += ": " + cause;
  return s;
}

}  // namespace tarrydex::cli
