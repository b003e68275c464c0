/*
 * Decides whether to colour text and writes it to the two output streams, flushing after each
 * write. Error text can be held back and let out later in one piece. print returns nothing: a
 * failed write to the process's standard output is remembered globally, for stdout_failure and
 * flush_stdout to report.
 */
#include "core/output.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tarrydex {

bool colors_enabled(bool stream_is_terminal, const char* no_color, const char* clicolor,
                    const char* clicolor_force) {
  // The order is the precedence: a CLICOLOR_FORCE other than "0" wins even over NO_COLOR, and the
  // terminal test counts only when no variable decides.
  if (clicolor_force != nullptr && std::string_view(clicolor_force) != "0") return true;
  if (no_color != nullptr) return false;
  if (clicolor != nullptr && std::string_view(clicolor) == "0") return false;
  return stream_is_terminal;
}

std::string paint(const TextStyle& style, std::string_view text, bool enabled) {
  const bool plain = style.fg == Color::None && !style.bold && !style.dim && !style.underline;
  if (!enabled || plain) return std::string(text);
  std::string s;
  s.reserve(text.size() + 16);
  if (style.fg != Color::None) {
    s += "\x1b[3";
    // The digit is the enumerator's value less one, as None takes no code: a value of 2 gives
    // "\x1b[31m".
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
  const auto colors_for = [](int fd) {
    return colors_enabled(::isatty(fd) == 1, std::getenv("NO_COLOR"), std::getenv("CLICOLOR"),
                          std::getenv("CLICOLOR_FORCE"));
  };
  return Output(stdout, stderr, colors_for(STDOUT_FILENO), ::isatty(STDOUT_FILENO) == 1,
                colors_for(STDERR_FILENO));
}

void Output::print_err(std::string_view text) const {
  if (holding_) {
    held_ += text;
    return;
  }
  (void)write(err_, text);
}

void Output::release_errors() {
  holding_ = false;
  if (held_.empty()) return;
  (void)write(err_, held_);
  held_.clear();
}

namespace {

// Standard output is one per process, and so is the record of its failure:
// like the stream's own error indicator, which it completes with the errno
// that the indicator forgets.
int g_stdout_errno = 0;

void note_stdout_failure(int err) {
  // The first failure is kept, since later ones may only follow from it; an errno of 0 is stored
  // as EIO so that the failure still counts.
  if (g_stdout_errno == 0) g_stdout_errno = err != 0 ? err : EIO;
}

}  // namespace

bool Output::write(std::FILE* f, std::string_view text) {
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The flush comes first in the condition so that it runs even after a short write.
  return std::fflush(f) == 0 && ok;
}

void Output::print(std::string_view text) const {
  // Cleared so that a stale errno from an earlier call is not recorded as the cause.
  errno = 0;
  if (!write(out_, text) && out_ == stdout) note_stdout_failure(errno);
}

std::optional<Error> stdout_failure() {
  // The stream's own indicator also catches failed writes that did not go through print; their
  // errno is unknown, so EIO stands in.
  if (g_stdout_errno == 0 && std::ferror(stdout) == 0) return std::nullopt;
  return Error(os_error_text(g_stdout_errno != 0 ? g_stdout_errno : EIO))
      .context("Failed to write to standard output");
}

std::optional<Error> flush_stdout() {
  errno = 0;
  if (std::fflush(stdout) != 0) note_stdout_failure(errno);
  return stdout_failure();
}

}  // namespace tarrydex
