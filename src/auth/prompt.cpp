#include "auth/prompt.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "auth/line_editor.hpp"
#include "core/fd.hpp"
#include "core/terminal_mode.hpp"
#include "core/wipe.hpp"

namespace tarrydex::auth {
namespace {

// One byte, retried across signals that did not end the process. A stop
// gives the terminal back to the shell; once the program is continued and
// has its own settings again, `redraw` puts the prompt back on the screen
// before the read goes on. None at the end of the input.
Result<std::optional<char>> read_byte(int fd, const std::function<Status()>& redraw) {
  for (;;) {
    if (TerminalMode::take_continued()) {
      if (auto s = redraw(); !s) return std::move(s).error();
    }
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
  const auto redraw = [&editor] { return write_all(STDERR_FILENO, editor.redraw()); };
  if (auto s = write_all(STDERR_FILENO, editor.prompt()); !s) return std::move(s).error();
  for (;;) {
    auto byte = read_byte(in, redraw);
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

// Back to the start of the last character of a UTF-8 text.
void erase_last_character(std::string& s) {
  if (s.empty()) return;
  std::size_t cut = s.size() - 1;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  // Erased characters are overwritten, not just forgotten.
  for (std::size_t i = cut; i < s.size(); ++i) s[i] = '\0';
  s.resize(cut);
}

Result<std::string> read_password(std::string_view prompt) {
  FileDescriptor tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!tty.valid()) return Error(os_error_text(errno));
  auto settings = TerminalMode::current(tty.get());
  if (!settings) return std::move(settings).error();
  // Read key by key, not by the terminal's line: what is typed lives here,
  // where a stop (Control-Z) cannot flush it away, and after the continue
  // the shell's echoing mode cannot have taken over the half-typed line.
  // The terminal's own erase, kill and end-of-file keys keep their meaning.
  termios hidden = *settings;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
  hidden.c_cc[VMIN] = 1;
  hidden.c_cc[VTIME] = 0;
  const auto key_of = [&](int which) -> int {
    const cc_t c = settings->c_cc[which];
    return c == _POSIX_VDISABLE ? -1 : c;
  };
  const int erase_key = key_of(VERASE);
  const int kill_key = key_of(VKILL);
  const int eof_key = key_of(VEOF);
  // Echo goes off before the prompt shows, so nothing typed after it appears.
  auto mode = TerminalMode::apply(tty.get(), hidden);
  if (!mode) return std::move(mode).error();
  const auto redraw = [&tty, prompt] { return write_all(tty.get(), prompt); };
  if (auto s = redraw(); !s) return std::move(s).error();

  std::string line;
  line.reserve(128);
  for (;;) {
    auto byte = read_byte(tty.get(), redraw);
    if (!byte) {
      wipe(line);
      return std::move(byte).error();
    }
    const int c = static_cast<unsigned char>(byte->value_or('\0'));
    if (!*byte || (c == eof_key && line.empty())) {
      wipe(line);
      (void)write_all(tty.get(), "\n");
      return Error("unexpected end of input");
    }
    if (c == '\n' || c == '\r') break;
    if (c == erase_key || c == 0x7f || c == '\b') {
      erase_last_character(line);
    } else if (c == kill_key) {
      wipe(line);
    } else if (c != eof_key) {
      push_secret(line, **byte);
    }
  }
  // The Enter moves to the next line, as the terminal's echo of it would.
  (void)write_all(tty.get(), "\n");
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
