/*
 * Owns the controlling terminal for a full-screen program: `open` puts it into raw mode on the
 * alternate screen, `draw` sends frames and `poll_event` turns input bytes and size changes into
 * events. A frame is rendered into `current`, written whole or as the difference from `previous`,
 * and the two are swapped once the write succeeds. The original settings live in `tty_guard`,
 * which shares the descriptor, so `restore` must run before the `State` that closes it is
 * destroyed.
 */
#include "tui/term/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "tui/term/diff_writer.hpp"
#include "tui/term/tty_guard.hpp"

namespace tarrydex::term {

namespace {

using Clock = std::chrono::steady_clock;

// How long the rest of an escape sequence may take to arrive before a lone
// ESC is taken as the Esc key.
constexpr std::chrono::milliseconds kEscapeWait{25};

// Alternate screen, cursor hidden, auto-wrap left as it is.
constexpr std::string_view kEnter = "\x1b[?1049h\x1b[?25l";

// Loops because a write may take only part of the bytes; an interrupted write is tried again, and
// one that takes nothing counts as a failure.
Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return Error(os_error_text(errno));
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
  return {};
}

Result<Rect> query_size(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return Error(os_error_text(errno));
  return Rect{0, 0, ws.ws_col, ws.ws_row};
}

}  // namespace

struct Terminal::State {
  int fd = -1;
  Buffer previous;
  Buffer current;
  DiffWriter writer;
  KeyDecoder decoder;
  std::string out;
  bool full_redraw = true;
  bool open = false;
  std::size_t last_frame_bytes = 0;

  ~State() {
    if (fd >= 0) ::close(fd);
  }
};

Terminal::Terminal(std::unique_ptr<State> state) : s_(std::move(state)) {}
Terminal::Terminal(Terminal&&) noexcept = default;
Terminal& Terminal::operator=(Terminal&& other) noexcept {
  if (this != &other) {
    // Restoring comes first: replacing `s_` destroys the old state, and its destructor closes the
    // descriptor the guard still writes to.
    if (s_) restore();
    s_ = std::move(other.s_);
  }
  return *this;
}

Terminal::~Terminal() {
  if (s_) restore();
}

Result<Terminal> Terminal::open() {
  auto s = std::make_unique<State>();
  s->fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s->fd < 0) return Error(os_error_text(errno)).context("cannot open the terminal");
  termios original{};
  if (::tcgetattr(s->fd, &original) != 0) return Error(os_error_text(errno)).context("cannot read the terminal settings");
  auto size = query_size(s->fd);
  if (!size) return std::move(size).error().context("cannot read the terminal size");

  // Armed before raw mode is set, so a signal between the two steps still finds the settings to
  // put back. If arming fails, `restore` is not called, since the guard then belongs to another
  // terminal.
  if (Status armed = tty_guard::arm(s->fd, original); !armed) return std::move(armed).error();
  termios raw = original;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // With ISIG off, Ctrl-C arrives as a byte instead of raising SIGINT, and with ICANON off, input
  // is delivered without waiting for Enter.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(s->fd, TCSAFLUSH, &raw) != 0) {
    Error e = Error(os_error_text(errno)).context("cannot enter raw mode");
    (void)tty_guard::restore();
    return e;
  }
  if (Status w = write_all(s->fd, kEnter); !w) {
    (void)tty_guard::restore();
    return std::move(w).error().context("cannot enter the alternate screen");
  }
  s->open = true;
  s->previous.reset(*size);
  s->current.reset(*size);
  return Terminal(std::move(s));
}

Terminal Terminal::init() {
  auto t = open();
  if (!t) {
    std::fprintf(stderr, "failed to initialize terminal: %s\n", t.error().message().c_str());
    std::exit(1);
  }
  return std::move(t).value();
}

Rect Terminal::size() const { return s_->current.area(); }

std::size_t Terminal::last_frame_bytes() const { return s_->last_frame_bytes; }

Status Terminal::draw(const std::function<void(Frame&)>& render) {
  State& s = *s_;
  auto area = query_size(s.fd);
  if (!area) return std::move(area).error().context("cannot read the terminal size");
  // Both buffers keep the same area; after a resize the old cells no longer describe the screen,
  // so the frame is written whole.
  if (*area != s.current.area()) {
    s.previous.reset(*area);
    s.full_redraw = true;
  }
  s.current.reset(*area);
  Frame frame(s.current);
  render(frame);
  s.out.clear();
  if (s.full_redraw) {
    s.writer.full(s.current, s.out);
  } else {
    s.writer.diff(s.previous, s.current, s.out);
  }
  s.last_frame_bytes = s.out.size();
  if (!s.out.empty()) {
    if (Status w = write_all(s.fd, s.out); !w) {
      // Part of the frame may have arrived, so the screen may match neither buffer; the next draw
      // writes everything.
      s.writer.invalidate();
      s.full_redraw = true;
      return std::move(w).error().context("cannot write to the terminal");
    }
  }
  s.full_redraw = false;
  std::swap(s.previous, s.current);
  return {};
}

Result<std::optional<Event>> Terminal::poll_event(std::chrono::milliseconds timeout) {
  State& s = *s_;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (tty_guard::take_resize()) {
      // The size is compared with that of the buffers, so a signal that left it unchanged gives no
      // event.
      auto area = query_size(s.fd);
      if (area && *area != s.current.area()) {
        return std::optional<Event>(ResizeEvent{area->width, area->height});
      }
    }
    if (auto k = s.decoder.next(false)) return std::optional<Event>(*k);

    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // With half an escape sequence waiting, sleep at most 25 ms: given a timeout of 200 ms, a lone
    // ESC is reported after about 25 rather than 200.
    if (s.decoder.pending()) left = std::min(left, kEscapeWait);
    if (left.count() <= 0) {
      if (auto k = s.decoder.next(true)) return std::optional<Event>(*k);
      return std::optional<Event>();
    }
    pollfd pfd{s.fd, POLLIN, 0};
    int rc = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (rc < 0) {
      if (errno == EINTR) continue;
      return Error(os_error_text(errno)).context("cannot wait for input");
    }
    if (rc == 0) {
      if (s.decoder.pending()) {
        if (auto k = s.decoder.next(true)) return std::optional<Event>(*k);
      }
      // The wait may have been the short one for an escape sequence, so the deadline decides
      // whether to go on.
      if (Clock::now() >= deadline) return std::optional<Event>();
      continue;
    }
    // A hang-up with input still readable goes on to the read, so the last bytes are not lost.
    if ((pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (pfd.revents & POLLIN) == 0) {
      return Error("the terminal was closed");
    }
    char buf[1024];
    ssize_t r = ::read(s.fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Error(os_error_text(errno)).context("cannot read input");
    }
    if (r == 0) return Error("the terminal was closed");
    s.decoder.feed(std::string_view(buf, static_cast<std::size_t>(r)));
  }
}

Status Terminal::write_raw(std::string_view bytes) {
  if (Status w = write_all(s_->fd, bytes); !w) return std::move(w).error().context("cannot write to the terminal");
  return {};
}

Status Terminal::try_restore() {
  if (!s_ || !s_->open) return {};
  // Cleared before the attempt, so a failed restore is reported once and not repeated by the
  // destructor.
  s_->open = false;
  return tty_guard::restore();
}

void Terminal::restore() {
  if (Status st = try_restore(); !st) {
    std::fprintf(stderr, "Failed to restore terminal: %s\n", st.error().message().c_str());
  }
}

}  // namespace tarrydex::term
