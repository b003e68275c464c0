#include "tui/term/tty_guard.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>

namespace tarrydex::term::tty_guard {

namespace {

// Reset the pen, leave the alternate screen, show the cursor.
constexpr char kLeave[] = "\x1b[0m\x1b[?1049l\x1b[?25h";

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGWINCH};

// Room for the fatal-signal handler when the fault is a stack overflow: on
// the overflowed stack itself the handler could not run at all.
constexpr std::size_t kAltStackSize = 64 * 1024;
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

// What the handlers need. Written only while no handler is installed.
struct Store {
  int fd = -1;
  termios original{};
  struct sigaction previous[kSignalCount]{};
  bool installed[kSignalCount]{};
  std::terminate_handler previous_terminate = nullptr;
  volatile sig_atomic_t active = 0;  // restoration still owed
  volatile sig_atomic_t resized = 0;
  stack_t previous_altstack{};
  bool altstack_installed = false;
  alignas(16) char altstack[kAltStackSize];
};
Store store;  // the one process-wide state: see the header

int signal_slot(int sig) {
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == sig) return i;
  }
  return -1;
}

// Async-signal-safe: write(2) and tcsetattr(3) only.
void restore_from_handler() {
  if (!store.active) return;
  store.active = 0;
  ssize_t ignored = ::write(store.fd, kLeave, sizeof kLeave - 1);
  (void)ignored;
  ::tcsetattr(store.fd, TCSANOW, &store.original);
}

void on_fatal_signal(int sig) {
  const int saved_errno = errno;
  restore_from_handler();
  int slot = signal_slot(sig);
  if (slot >= 0) ::sigaction(sig, &store.previous[slot], nullptr);
  // Blocked while this handler runs; delivered under the previous
  // disposition as soon as it returns. A real fault simply recurs.
  ::raise(sig);
  errno = saved_errno;
}

void on_resize(int) { store.resized = 1; }

void on_terminate() {
  restore_from_handler();
  std::terminate_handler prev = store.previous_terminate;
  if (prev != nullptr) prev();
  std::abort();
}

// A stack the kernel switches to for the handlers. One the process already
// has (a sanitizer's, say) is kept when it is large enough.
void install_altstack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
      current.ss_size >= kAltStackSize) {
    return;
  }
  stack_t ours{};
  ours.ss_sp = store.altstack;
  ours.ss_size = sizeof store.altstack;
  ours.ss_flags = 0;
  if (::sigaltstack(&ours, &store.previous_altstack) == 0) store.altstack_installed = true;
}

void uninstall() {
  if (store.altstack_installed) {
    // The previous stack may have been "none"; SS_DISABLE is then what puts it back.
    stack_t previous = store.previous_altstack;
    if (previous.ss_sp == nullptr) previous.ss_flags = SS_DISABLE;
    ::sigaltstack(&previous, nullptr);
    store.altstack_installed = false;
  }
  for (int i = 0; i < kSignalCount; ++i) {
    if (store.installed[i]) ::sigaction(kSignals[i], &store.previous[i], nullptr);
    store.installed[i] = false;
  }
  if (store.previous_terminate != nullptr) {
    std::set_terminate(store.previous_terminate);
    store.previous_terminate = nullptr;
  }
}

}  // namespace

Status arm(int fd, const termios& original) {
  if (store.active) return Error("another terminal is already in use");
  store.fd = fd;
  store.original = original;
  store.resized = 0;
  store.active = 1;
  install_altstack();
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction current {};
    ::sigaction(kSignals[i], nullptr, &current);
    // A signal the program was told to ignore (nohup) stays ignored.
    if (current.sa_handler == SIG_IGN && kSignals[i] != SIGWINCH) continue;
    struct sigaction sa {};
    sa.sa_handler = kSignals[i] == SIGWINCH ? on_resize : on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a resize must interrupt a waiting poll.
    sa.sa_flags = SA_ONSTACK;
    if (::sigaction(kSignals[i], &sa, &store.previous[i]) == 0) store.installed[i] = true;
  }
  store.previous_terminate = std::set_terminate(on_terminate);
  return {};
}

Status restore() {
  if (!store.active) {
    uninstall();
    return {};
  }
  store.active = 0;
  Status result;
  const char* p = kLeave;
  std::size_t left = sizeof kLeave - 1;
  while (left > 0) {
    ssize_t w = ::write(store.fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      result = Error(os_error_text(errno));
      break;
    }
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  if (::tcsetattr(store.fd, TCSADRAIN, &store.original) != 0 && result.ok()) result = Error(os_error_text(errno));
  uninstall();
  return result;
}

bool armed() { return store.active != 0; }

bool take_resize() {
  if (!store.resized) return false;
  store.resized = 0;
  return true;
}

}  // namespace tarrydex::term::tty_guard
