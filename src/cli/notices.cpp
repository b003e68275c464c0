#include "cli/notices.hpp"

#include <fmt/format.h>

namespace tarrydex::cli {

void offline_notice(const Output& out, std::string_view text) {
  constexpr TextStyle kNoticeText{Color::Yellow, false, false, false};
  out.print_err(fmt::format("{} {}\n", out.err_notice_mark(), out.err_paint(kNoticeText, text)));
}

std::string one_line(const Error& e) { return e.one_line(); }

}  // namespace tarrydex::cli
