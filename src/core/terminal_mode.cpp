#include "core/terminal_mode.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <iterator>
#include <utility>

#include "core/fd.hpp"

namespace tarrydex {
namespace {

// Signals that end the process; held back while one of their handlers runs.
constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGWINCH};
constexpr int kSignalCount = static_cast<int>(std::size(kSignals));

// Room for a fault handler when the fault is a stack overflow: on the
// overflowed stack itself the handler could not run at all.
constexpr std::size_t kAltStackSize = 64 * 1024;
constexpr std::size_t kMaxLeave = 64;

// What the handlers need. Written only while no handler is installed.
struct Store {
  int fd = -1;
  termios saved{};
  char leave[kMaxLeave]{};
  std::size_t leave_size = 0;
  struct sigaction previous[kSignalCount] {};
  bool installed[kSignalCount]{};
  std::terminate_handler previous_terminate = nullptr;
  bool terminate_installed = false;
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
  if (store.leave_size > 0) {
    ssize_t ignored = ::write(store.fd, store.leave, store.leave_size);
    (void)ignored;
  }
  ::tcsetattr(store.fd, TCSANOW, &store.saved);
}

void on_ending_signal(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  restore_from_handler();
  if (int slot = signal_slot(sig); slot >= 0) ::sigaction(sig, &store.previous[slot], nullptr);
  // A fault the processor raised (not one sent with kill or raise) recurs
  // by itself when this handler returns to the faulting instruction, and
  // reaches the previous disposition with its own address: a sanitizer then
  // still tells a stack overflow from another bad access. Anything else is
  // sent again: blocked while this handler runs, it is delivered under the
  // previous disposition as soon as the handler returns.
  const bool recurs =
      info != nullptr && info->si_code > 0 && (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE);
  if (!recurs) ::raise(sig);
  errno = saved_errno;
}

void on_resize(int) { store.resized = 1; }

void on_terminate() {
  restore_from_handler();
  if (std::terminate_handler previous = store.previous_terminate; previous != nullptr) previous();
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

void install(bool note_resize) {
  install_altstack();
  struct sigaction ending {};
  ending.sa_sigaction = on_ending_signal;
  sigemptyset(&ending.sa_mask);
  for (int sig : kEnding) sigaddset(&ending.sa_mask, sig);
  ending.sa_flags = SA_ONSTACK | SA_SIGINFO;
  struct sigaction resize {};
  resize.sa_handler = on_resize;
  sigemptyset(&resize.sa_mask);
  // No SA_RESTART: a resize must interrupt a waiting poll.
  resize.sa_flags = SA_ONSTACK;
  for (int i = 0; i < kSignalCount; ++i) {
    const bool is_resize = kSignals[i] == SIGWINCH;
    if (is_resize && !note_resize) continue;
    struct sigaction current {};
    ::sigaction(kSignals[i], nullptr, &current);
    // A signal the program was told to ignore (nohup) stays ignored.
    if (!is_resize && current.sa_handler == SIG_IGN) continue;
    if (::sigaction(kSignals[i], is_resize ? &resize : &ending, &store.previous[i]) == 0)
      store.installed[i] = true;
  }
  store.previous_terminate = std::set_terminate(on_terminate);
  store.terminate_installed = true;
}

void uninstall() {
  if (store.terminate_installed) {
    std::set_terminate(store.previous_terminate);
    store.previous_terminate = nullptr;
    store.terminate_installed = false;
  }
  for (int i = 0; i < kSignalCount; ++i) {
    if (store.installed[i]) ::sigaction(kSignals[i], &store.previous[i], nullptr);
    store.installed[i] = false;
  }
  if (store.altstack_installed) {
    // The previous stack may have been "none"; SS_DISABLE is then what puts it back.
    stack_t previous = store.previous_altstack;
    if (previous.ss_sp == nullptr) previous.ss_flags = SS_DISABLE;
    ::sigaltstack(&previous, nullptr);
    store.altstack_installed = false;
  }
}

}  // namespace

Result<termios> TerminalMode::current(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return Error(os_error_text(errno));
  return t;
}

Result<TerminalMode> TerminalMode::apply(int fd, const termios& changed, const Options& options) {
  if (store.active) return Error("the terminal is already in use");
  if (options.leave.size() > kMaxLeave) return Error("the terminal's leave sequence is too long");
  auto saved = current(fd);
  if (!saved) return std::move(saved).error();
  store.fd = fd;
  store.saved = *saved;
  store.leave_size = options.leave.copy(store.leave, sizeof store.leave);
  store.resized = 0;
  store.active = 1;
  install(options.note_resize);
  TerminalMode mode;
  mode.owed_ = true;
  if (::tcsetattr(fd, options.discard_input ? TCSAFLUSH : TCSANOW, &changed) != 0) {
    const int err = errno;
    (void)mode.restore();
    return Error(os_error_text(err));
  }
  return mode;
}

TerminalMode::TerminalMode(TerminalMode&& other) noexcept : owed_(std::exchange(other.owed_, false)) {}

TerminalMode::~TerminalMode() { (void)restore(); }

Status TerminalMode::restore() {
  if (!std::exchange(owed_, false)) return {};
  Status result;
  if (store.active) {
    // The handlers are told only afterwards: a signal that arrives meanwhile
    // (on any thread) restores as well before it ends the process, instead
    // of ending it with the terminal half put back.
    result = write_all(store.fd, std::string_view(store.leave, store.leave_size));
    if (::tcsetattr(store.fd, TCSADRAIN, &store.saved) != 0 && result.ok())
      result = Error(os_error_text(errno));
    store.active = 0;
  }
  uninstall();
  return result;
}

bool TerminalMode::active() { return store.active != 0; }

bool TerminalMode::take_resize() {
  if (!store.resized) return false;
  store.resized = 0;
  return true;
}

}  // namespace tarrydex
