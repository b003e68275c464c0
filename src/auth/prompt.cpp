#include "auth/prompt.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "auth/line_editor.hpp"
#include "core/fd.hpp"
#include "core/terminal_mode.hpp"
#include "core/wipe.hpp"

namespace tarrydex::auth {
namespace {

// One byte, retried across signals that did not end the process; none at
// the end of the input.
Result<std::optional<char>> read_byte(int fd) {
  for (;;) {
    char c = 0;
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1) return std::optional<char>(c);
    if (n == 0) return std::optional<char>();
    if (errno != EINTR) return Error(os_error_text(errno));
  }
}

// Appends to a secret without leaving a copy behind in a freed buffer.
void push_secret(std::string& s, char c) {
  if (s.size() == s.capacity()) {
    std::string bigger;
    bigger.reserve(s.capacity() * 2);
    bigger = s;
    wipe(s);
    s.swap(bigger);
  }
  s.push_back(c);
}

Result<std::string> read_line(std::string_view label) {
  if (::isatty(STDERR_FILENO) != 1) return Error("not a terminal");
  // Standard input when it is the terminal (it stays open); else the
  // controlling terminal, opened and owned here.
  const bool stdin_tty = ::isatty(STDIN_FILENO) == 1;
  FileDescriptor opened(stdin_tty ? -1 : ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC));
  const int in = stdin_tty ? STDIN_FILENO : opened.get();
  if (in < 0) return Error("not a terminal");

  auto settings = TerminalMode::current(in);
  if (!settings) return std::move(settings).error();
  termios raw = *settings;
  // Keys one by one and no echo; the signal keys keep working.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  auto mode = TerminalMode::apply(in, raw);
  if (!mode) return std::move(mode).error();

  LineEditor editor(std::string(label) + ": ");
  if (auto s = write_all(STDERR_FILENO, editor.prompt()); !s) return std::move(s).error();
  for (;;) {
    auto byte = read_byte(in);
    if (!byte) return std::move(byte).error();
    if (!*byte) return Error("unexpected end of input");
    auto step = editor.feed(**byte);
    if (!step.output.empty()) {
      if (auto s = write_all(STDERR_FILENO, step.output); !s) return std::move(s).error();
    }
    if (step.event == LineEditor::Event::EndOfInput) {
      (void)write_all(STDERR_FILENO, "\n");
      return Error("unexpected end of input");
    }
    if (step.event == LineEditor::Event::Accept) return editor.text();
  }
}

Result<std::string> read_password(std::string_view prompt) {
  FileDescriptor tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!tty.valid()) return Error(os_error_text(errno));
  auto settings = TerminalMode::current(tty.get());
  if (!settings) return std::move(settings).error();
  termios hidden = *settings;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  hidden.c_lflag |= ECHONL;  // the Enter still moves to the next line
  // Echo goes off before the prompt shows, so nothing typed after it appears.
  auto mode = TerminalMode::apply(tty.get(), hidden);
  if (!mode) return std::move(mode).error();
  if (auto s = write_all(tty.get(), prompt); !s) return std::move(s).error();

  std::string line;
  line.reserve(128);
  for (;;) {
    auto byte = read_byte(tty.get());
    if (!byte) {
      wipe(line);
      return std::move(byte).error();
    }
    if (!*byte) {
      wipe(line);
      return Error("unexpected end of input");
    }
    if (**byte == '\n') break;
    push_secret(line, **byte);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // A short text sits inside the string object itself, so moving it out
  // would leave it behind: copy, then wipe.
  Result<std::string> out{line};
  wipe(line);
  return out;
}

}  // namespace

Result<std::string> prompt_line(std::string_view label) {
  return read_line(label).context("Failed to read the e-mail address");
}

Result<std::string> prompt_password(std::string_view prompt) {
  return read_password(prompt).context("Failed to read the password");
}

}  // namespace tarrydex::auth
