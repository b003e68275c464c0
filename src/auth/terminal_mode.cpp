/*
 * Switches a terminal to changed settings and keeps the old ones in globals, where both the
 * destructor and the signal handler can reach them. g_fd doubles as the mark that a mode is
 * active. In apply, the saved settings and g_fd must be set before the handlers go in, and the
 * handlers before the terminal changes, so that no signal finds it changed with nothing to restore
 * it.
 */
#include "auth/terminal_mode.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <utility>

namespace tarrydex::auth {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The one state a signal handler can reach. Written only while the handlers
// are not installed, read only by the handler and the restoring destructor.
volatile sig_atomic_t g_fd = -1;
termios g_saved;
struct sigaction g_previous[std::size(kSignals)];

void restore_and_reraise(int sig) {
  const int saved_errno = errno;
  if (g_fd >= 0) ::tcsetattr(g_fd, TCSANOW, &g_saved);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    // The earlier action must be back before the raise, or the signal would enter this handler
    // again.
    if (kSignals[i] == sig) ::sigaction(sig, &g_previous[i], nullptr);
  }
  // Delivered with the earlier disposition once this handler returns.
  ::raise(sig);
  errno = saved_errno;
}

void uninstall() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
}

}  // namespace

Result<termios> TerminalMode::current(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return Error(os_error_text(errno));
  return t;
}

Result<TerminalMode> TerminalMode::apply(int fd, const termios& changed) {
  if (g_fd >= 0) return Error("the terminal is already in use by a prompt");
  auto saved = current(fd);
  if (!saved) return std::move(saved).error();
  g_saved = *saved;
  g_fd = fd;
  struct sigaction action {};
  action.sa_handler = restore_and_reraise;
  sigemptyset(&action.sa_mask);
  // Blocks all four during the handler, so a second signal cannot interrupt the restoring.
  for (int sig : kSignals) sigaddset(&action.sa_mask, sig);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &g_previous[i]);
  if (::tcsetattr(fd, TCSANOW, &changed) != 0) {
    const int err = errno;
    uninstall();
    g_fd = -1;
    return Error(os_error_text(err));
  }
  return TerminalMode(fd);
}

// The source is left with -1, so its destructor does nothing and the restoring happens once.
TerminalMode::TerminalMode(TerminalMode&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TerminalMode::~TerminalMode() {
  if (fd_ < 0) return;
  ::tcsetattr(fd_, TCSANOW, &g_saved);
  uninstall();
  g_fd = -1;
}

}  // namespace tarrydex::auth
