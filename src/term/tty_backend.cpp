#include "term/tty_backend.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace tarrydex::term {

namespace {

using Clock = std::chrono::steady_clock;

// Alternate screen, cursor hidden, auto-wrap left as it is.
constexpr std::string_view kEnter = "\x1b[?1049h\x1b[?25l";
// Reset the pen, leave the alternate screen, show the cursor.
constexpr std::string_view kLeave = "\x1b[0m\x1b[?1049l\x1b[?25h";
// The same with the mouse's presses, releases and wheel reported (1000) in
// the SGR encoding (1006), which has no limit on the column.
constexpr std::string_view kEnterWithMouse = "\x1b[?1049h\x1b[?25l\x1b[?1000h\x1b[?1006h";
constexpr std::string_view kLeaveWithMouse = "\x1b[?1006l\x1b[?1000l\x1b[0m\x1b[?1049l\x1b[?25h";

Result<Rect> query_size(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return Error(os_error_text(errno));
  return Rect{0, 0, ws.ws_col, ws.ws_row};
}

termios raw_from(const termios& original) {
  termios raw = original;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace

Result<std::unique_ptr<TtyBackend>> TtyBackend::open(bool mouse) {
  const std::string_view enter = mouse ? kEnterWithMouse : kEnter;
  const std::string_view leave = mouse ? kLeaveWithMouse : kLeave;
  FileDescriptor fd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return Error(os_error_text(errno)).context("cannot open the terminal");
  auto original = TerminalMode::current(fd.get());
  if (!original) return std::move(original).error().context("cannot read the terminal settings");
  if (auto size = query_size(fd.get()); !size)
    return std::move(size).error().context("cannot read the terminal size");

  auto mode =
      TerminalMode::apply(fd.get(), raw_from(*original),
                          {.leave = leave, .discard_input = true, .note_resize = true, .enter = enter});
  if (!mode) return std::move(mode).error().context("cannot enter raw mode");
  if (Status entered = write_all(fd.get(), enter); !entered) {
    (void)mode->restore();
    return std::move(entered).error().context("cannot enter the alternate screen");
  }
  return std::unique_ptr<TtyBackend>(new TtyBackend(std::move(fd), std::move(mode).value()));
}

Result<Rect> TtyBackend::size() {
  auto area = query_size(fd_.get());
  if (!area) return std::move(area).error().context("cannot read the terminal size");
  return area;
}

Status TtyBackend::write(std::string_view bytes) {
  // Stopped and continued in the background: the screen is the shell's
  // until the program is in the foreground again and draws it whole.
  if (TerminalMode::suspended()) return {};
  if (Status w = write_all(fd_.get(), bytes); !w)
    return std::move(w).error().context("cannot write to the terminal");
  return {};
}

Result<Input> TtyBackend::wait(std::chrono::milliseconds timeout, std::span<pollfd> also) {
  const auto deadline = Clock::now() + timeout;
  // A zero time-out still looks once: what has arrived is read.
  for (bool first = true;; first = false) {
    if (TerminalMode::take_continued()) return Input{{}, true, true};
    if (TerminalMode::take_resize()) return Input{{}, true};
    // Rounded up: poll(2) sleeps at least this long, so its time-out is the
    // end of the wait, where a rounded-down one would leave a fraction of a
    // millisecond to spin through with poll(0) on every idle turn.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 && !first) return Input{};
    // The terminal, the signals' pipe (a resize or a continue that lands
    // between the look above and the poll still ends it) and the caller's.
    fds_.clear();
    fds_.push_back({fd_.get(), POLLIN, 0});
    if (const int signals = TerminalMode::signal_fd(); signals >= 0) fds_.push_back({signals, POLLIN, 0});
    fds_.insert(fds_.end(), also.begin(), also.end());
    const int rc =
        ::poll(fds_.data(), fds_.size(), static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (rc < 0) {
      if (errno == EINTR) continue;  // a resize, say: looked at above
      return Error(os_error_text(errno)).context("cannot wait for input");
    }
    if (rc == 0) continue;
    const std::size_t own = fds_.size() - also.size();
    bool others = false;
    for (std::size_t i = 0; i < also.size(); ++i) {
      also[i].revents = fds_[own + i].revents;
      others = others || also[i].revents != 0;
    }
    const pollfd pfd = fds_[0];
    if (pfd.revents == 0) {
      if (others) return Input{{}, false, false, true};
      continue;  // the signals' pipe: looked at above
    }
    if ((pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (pfd.revents & POLLIN) == 0) {
      return Error("the terminal was closed");
    }
    char buf[1024];
    const ssize_t r = ::read(fd_.get(), buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Error(os_error_text(errno)).context("cannot read input");
    }
    if (r == 0) return Error("the terminal was closed");
    return Input{std::string(buf, static_cast<std::size_t>(r)), false};
  }
}

Status TtyBackend::restore() { return mode_ ? mode_->restore() : Status{}; }

}  // namespace tarrydex::term
