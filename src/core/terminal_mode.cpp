#include "core/terminal_mode.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <iterator>
#include <utility>

#include "core/fd.hpp"

namespace tarrydex {
namespace {

// The signals whose default action ends the process, besides the faults
// below and the real-time ones: each one restores before it takes its
// course. Held back while one of their handlers runs.
constexpr int kEnding[] = {
    SIGINT,    SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// Faults: the processor raises them again at the faulting instruction.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};
// A stop asked of the program (Control-Z, `kill -TSTP`): the terminal goes
// back first, and comes back when the program is continued.
constexpr int kStop = SIGTSTP;
// The real-time signals end a process too; their numbers are known only at
// run time, so they get the slots after the fixed ones.
constexpr int kFixedCount =
    static_cast<int>(std::size(kEnding) + std::size(kFaults)) + 3;  // + stop, cont, winch
constexpr int kMaxSignals = kFixedCount + 64;
// Room for a fault handler when the fault is a stack overflow: on the
// overflowed stack itself the handler could not run at all.
constexpr std::size_t kAltStackSize = 64 * 1024;
constexpr std::size_t kMaxLeave = 64;

// What the handlers need. Written only while no handler is installed.
struct Store {
  int fd = -1;
  termios saved{};
  termios changed{};
  char leave[kMaxLeave]{};
  std::size_t leave_size = 0;
  char enter[kMaxLeave]{};
  std::size_t enter_size = 0;
  int signals[kMaxSignals]{};
  int signal_count = 0;
  struct sigaction previous[kMaxSignals] {};
  bool installed[kMaxSignals]{};
  std::terminate_handler previous_terminate = nullptr;
  bool terminate_installed = false;
  volatile sig_atomic_t active = 0;  // restoration still owed
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t suspended = 0;  // given back for a stop, not yet taken again
  volatile sig_atomic_t continued = 0;  // taken again since the last take_continued()
  // A byte is written to it on a resize and on a continue, so that a wait
  // that polls its read end wakes for them even when the signal lands just
  // before the wait begins.
  int signal_pipe[2] = {-1, -1};
  stack_t previous_altstack{};
  bool altstack_installed = false;
  alignas(16) char altstack[kAltStackSize];
};
Store store;  // the one process-wide state: see the header

int signal_slot(int sig) {
  for (int i = 0; i < store.signal_count; ++i) {
    if (store.signals[i] == sig) return i;
  }
  return -1;
}

bool is_fault(int sig) { return std::find(std::begin(kFaults), std::end(kFaults), sig) != std::end(kFaults); }

void write_quietly(const char* bytes, std::size_t size) {
  if (size == 0) return;
  ssize_t ignored = ::write(store.fd, bytes, size);
  (void)ignored;
}

// Whether this process may set the terminal now. A terminal that is not
// our controlling one (a test's) has no foreground to ask about.
bool in_foreground() {
  const pid_t fg = ::tcgetpgrp(store.fd);
  return fg < 0 || fg == ::getpgrp();
}

// Async-signal-safe. Puts the changed settings back after a stop, unless
// the program now runs in the background: then the next read from the
// terminal stops it again, and the continue after that takes it. A
// continue also follows a SIGSTOP, which no handler sees: the shell may
// have changed the settings and drawn over the screen meanwhile, so they
// are taken back all the same.
void take_back_from_handler() {
  if (!store.active || !in_foreground()) return;
  ::tcsetattr(store.fd, TCSANOW, &store.changed);
  write_quietly(store.enter, store.enter_size);
  store.suspended = 0;
  store.continued = 1;
}

// Async-signal-safe: write(2) and tcsetattr(3) only.
void restore_from_handler() {
  if (!store.active) return;
  store.active = 0;
  if (!store.suspended) {
    write_quietly(store.leave, store.leave_size);
    ::tcsetattr(store.fd, TCSANOW, &store.saved);
  }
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
  const bool recurs = info != nullptr && info->si_code > 0 && is_fault(sig) && sig != SIGABRT;
  if (!recurs) ::raise(sig);
  errno = saved_errno;
}

void note_signal() {
  if (store.signal_pipe[1] < 0) return;
  const char byte = 1;
  ssize_t ignored = ::write(store.signal_pipe[1], &byte, 1);  // full: a wake is owed already
  (void)ignored;
}

void drain_signal_pipe() {
  if (store.signal_pipe[0] < 0) return;
  char buf[64];
  while (::read(store.signal_pipe[0], buf, sizeof buf) > 0) {
  }
}

void on_resize(int) {
  const int saved_errno = errno;
  store.resized = 1;
  note_signal();
  errno = saved_errno;
}

// Gives the terminal back, stops the process as the signal would have, and
// on the continue takes the terminal again (in on_continue, or here when
// nothing continued us: the stop of an orphaned process group is dropped).
void on_stop(int sig) {
  const int saved_errno = errno;
  if (store.active && !store.suspended) {
    write_quietly(store.leave, store.leave_size);
    ::tcsetattr(store.fd, TCSANOW, &store.saved);
    store.suspended = 1;
  }
  struct sigaction ours {};
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  ::sigaction(sig, &plain, &ours);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, sig);
  ::raise(sig);  // pending while blocked: the unblock below stops us
  ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  ::sigprocmask(SIG_BLOCK, &just_this, nullptr);
  ::sigaction(sig, &ours, nullptr);
  // Continued: SIGCONT's handler, held back until this one returns, takes
  // the terminal back. Without a SIGCONT the stop was dropped (an orphaned
  // process group may not stop), and the terminal is taken back here.
  sigset_t pending;
  sigemptyset(&pending);
  const bool continued = ::sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
  if (!continued) take_back_from_handler();
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  take_back_from_handler();
  note_signal();
  errno = saved_errno;
}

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
  // Made once and kept: a handler may write to it at any time.
  if (store.signal_pipe[0] < 0 && ::pipe2(store.signal_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    store.signal_pipe[0] = store.signal_pipe[1] = -1;
  }
  install_altstack();
  store.signal_count = 0;
  auto add = [](int sig) {
    if (store.signal_count < kMaxSignals) store.signals[store.signal_count++] = sig;
  };
  for (int sig : kEnding) add(sig);
  for (int sig : kFaults) add(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) add(sig);
  add(kStop);
  add(SIGCONT);
  if (note_resize) add(SIGWINCH);

  struct sigaction ending {};
  ending.sa_sigaction = on_ending_signal;
  sigemptyset(&ending.sa_mask);
  for (int sig : kEnding) sigaddset(&ending.sa_mask, sig);
  ending.sa_flags = SA_ONSTACK | SA_SIGINFO;
  // No SA_RESTART for these: each must interrupt a waiting poll or read, so
  // that a resize is followed and a continued program draws again.
  struct sigaction resize {};
  resize.sa_handler = on_resize;
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = SA_ONSTACK;
  struct sigaction stop {};
  stop.sa_handler = on_stop;
  sigemptyset(&stop.sa_mask);
  sigaddset(&stop.sa_mask, SIGCONT);
  stop.sa_flags = SA_ONSTACK;
  struct sigaction cont {};
  cont.sa_handler = on_continue;
  sigemptyset(&cont.sa_mask);
  cont.sa_flags = SA_ONSTACK;

  for (int i = 0; i < store.signal_count; ++i) {
    const int sig = store.signals[i];
    const struct sigaction* action = &ending;
    if (sig == SIGWINCH) action = &resize;
    if (sig == kStop) action = &stop;
    if (sig == SIGCONT) action = &cont;
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0) continue;  // one the C library keeps for itself
    // A signal the program was told to ignore (nohup) stays ignored.
    if (sig != SIGWINCH && current.sa_handler == SIG_IGN) continue;
    if (::sigaction(sig, action, &store.previous[i]) == 0) store.installed[i] = true;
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
  for (int i = 0; i < store.signal_count; ++i) {
    if (store.installed[i]) ::sigaction(store.signals[i], &store.previous[i], nullptr);
    store.installed[i] = false;
  }
  store.signal_count = 0;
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
  if (options.leave.size() > kMaxLeave || options.enter.size() > kMaxLeave)
    return Error("the terminal's enter or leave sequence is too long");
  auto saved = current(fd);
  if (!saved) return std::move(saved).error();
  store.fd = fd;
  store.saved = *saved;
  store.changed = changed;
  store.leave_size = options.leave.copy(store.leave, sizeof store.leave);
  store.enter_size = options.enter.copy(store.enter, sizeof store.enter);
  store.resized = 0;
  store.suspended = 0;
  store.continued = 0;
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
  if (store.active && store.suspended) {
    // Given back already, for a stop.
    store.active = 0;
  } else if (store.active) {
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

int TerminalMode::signal_fd() { return store.active ? store.signal_pipe[0] : -1; }

bool TerminalMode::take_continued() {
  drain_signal_pipe();
  if (!store.continued) return false;
  store.continued = 0;
  return true;
}

bool TerminalMode::suspended() { return store.active != 0 && store.suspended != 0; }

void TerminalMode::suspend() { ::kill(0, kStop); }

bool TerminalMode::take_resize() {
  drain_signal_pipe();
  if (!store.resized) return false;
  store.resized = 0;
  return true;
}

}  // namespace tarrydex
