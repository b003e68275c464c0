#include "core/output.hpp"

#include <unistd.h>

#include <cstdlib>

namespace tarrydex {

bool colors_enabled(bool stdout_is_terminal, const char* no_color, const char* clicolor,
                    const char* clicolor_force) {
  if (clicolor_force != nullptr && std::string_view(clicolor_force) != "0") return true;
  if (no_color != nullptr) return false;
  if (clicolor != nullptr && std::string_view(clicolor) == "0") return false;
  return stdout_is_terminal;
}

std::string paint(const TextStyle& style, std::string_view text, bool enabled) {
  const bool plain = style.fg == Color::None && !style.bold && !style.dim && !style.underline;
  if (!enabled || plain) return std::string(text);
  std::string s;
  s.reserve(text.size() + 16);
  if (style.fg != Color::None) {
    s += "\x1b[3";
    s += static_cast<char>('0' + static_cast<int>(style.fg) - 1);
    s += 'm';
  }
  if (style.bold) s += "\x1b[1m";
  if (style.dim) s += "\x1b[2m";
  if (style.underline) s += "\x1b[4m";
  s += text;
  s += "\x1b[0m";
  return s;
}

Output Output::standard() {
  const bool colors = colors_enabled(::isatty(STDOUT_FILENO) == 1, std::getenv("NO_COLOR"),
                                     std::getenv("CLICOLOR"), std::getenv("CLICOLOR_FORCE"));
  return Output(stdout, stderr, colors);
}

void Output::write(std::FILE* f, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

}  // namespace tarrydex
