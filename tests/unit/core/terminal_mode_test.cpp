// The one terminal-mode guard, on a pseudo-terminal of the test's own: the
// settings go back and the leave sequence is written on the normal path
// and, in a child process, on the signals and crashes that end a program.
#include "core/terminal_mode.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "core/fd.hpp"

namespace tarrydex {
namespace {

// Contains no newline, which the terminal's output processing could expand to two characters and
// so spoil the comparison.
constexpr std::string_view kLeave = "<leave>";

// What is written to the slave is read from the master. Holding the slave open here keeps the
// terminal and its settings alive after a child process has ended, so the parent can still inspect
// both.
struct Pty {
  FileDescriptor master, slave;
  termios original{};
  Pty() {
    int m = -1, s = -1;
    // A constructor cannot use the ASSERT macros, since they return a value-less result from a
    // function, so failure is thrown.
    if (::openpty(&m, &s, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    master = FileDescriptor(m);
    slave = FileDescriptor(s);
    ::tcgetattr(slave.get(), &original);
  }
  termios now() const {
    termios t{};
    ::tcgetattr(slave.get(), &t);
    return t;
  }
  // Whatever the terminal's side wrote so far.
  std::string drain() const {
    std::string out;
    char buf[256];
    pollfd pfd{master.get(), POLLIN, 0};
    // Silence for 50 ms counts as the end. What has been read is gone from the terminal, so a
    // later drain shows only newer output.
    while (::poll(&pfd, 1, 50) > 0) {
      const ssize_t n = ::read(master.get(), buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
};

// Compares the four flag words only; control characters and line speeds are left out.
bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

termios without_echo(const termios& t) {
  termios raw = t;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  return raw;
}

// A null new action makes sigaction report the current one without changing it.
void* handler_of(int sig) {
  struct sigaction sa {};
  ::sigaction(sig, nullptr, &sa);
  return reinterpret_cast<void*>(sa.sa_handler);
}

TEST(TerminalMode, AppliesThenRestoresTheSettingsAndTheHandlersOnce) {
  Pty pty;
  void* const term_before = handler_of(SIGTERM);
  void* const winch_before = handler_of(SIGWINCH);
  {
    auto mode = TerminalMode::apply(pty.slave.get(), without_echo(pty.original),
                                    {.leave = kLeave, .discard_input = false, .note_resize = true});
    ASSERT_TRUE(mode.ok()) << mode.error().message();
    EXPECT_TRUE(TerminalMode::active());
    EXPECT_EQ(pty.now().c_lflag & ECHO, 0u);
    EXPECT_NE(handler_of(SIGTERM), term_before);
    // The refused attempt must leave the first mode untouched; the resize and restore checks below
    // still rely on it.
    auto second = TerminalMode::apply(pty.slave.get(), pty.original);
    ASSERT_FALSE(second.ok()) << "one mode at a time";
    EXPECT_EQ(second.error().message(), "the terminal is already in use");

    EXPECT_FALSE(TerminalMode::take_resize());
    ::raise(SIGWINCH);
    // raise() returns only after the handler has run in this thread, so the flag is already set;
    // reading it clears it.
    EXPECT_TRUE(TerminalMode::take_resize());
    EXPECT_FALSE(TerminalMode::take_resize()) << "once per signal";

    ASSERT_TRUE(mode->restore().ok());
    EXPECT_TRUE(same_settings(pty.now(), pty.original));
    // This also empties the terminal, so the check after the scope sees only what a repeated
    // restore or the destructor might add.
    EXPECT_EQ(pty.drain(), kLeave);
    EXPECT_FALSE(TerminalMode::active());
    EXPECT_EQ(handler_of(SIGTERM), term_before);
    EXPECT_EQ(handler_of(SIGWINCH), winch_before);
    EXPECT_TRUE(mode->restore().ok());
  }
  EXPECT_EQ(pty.drain(), "") << "neither a second restore nor the destructor writes again";

  // Without a call to restore, the destructor does it; the prompts' mode
  // has no leave sequence and leaves SIGWINCH alone.
  {
    auto mode = TerminalMode::apply(pty.slave.get(), without_echo(pty.original));
    ASSERT_TRUE(mode.ok());
    EXPECT_EQ(handler_of(SIGWINCH), winch_before);
  }
  EXPECT_TRUE(same_settings(pty.now(), pty.original));
  EXPECT_FALSE(TerminalMode::active());
  EXPECT_EQ(pty.drain(), "");
}

TEST(TerminalMode, AFailedRestorationIsReportedAndStillRemovesTheHandlers) {
  Pty pty;
  char name[128];
  ASSERT_EQ(::ptsname_r(pty.master.get(), name, sizeof name), 0);
  // Changing terminal settings works through a read-only descriptor but writing does not, so apply
  // succeeds and only the leave sequence fails. O_NOCTTY keeps this terminal from becoming the
  // process's controlling one.
  FileDescriptor read_only(::open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(read_only.valid());
  void* const before = handler_of(SIGTERM);

  auto mode = TerminalMode::apply(read_only.get(), without_echo(pty.original), {.leave = kLeave});
  ASSERT_TRUE(mode.ok()) << mode.error().message();
  Status restored = mode->restore();
  ASSERT_FALSE(restored.ok()) << "the leave sequence cannot be written to a read-only descriptor";
  EXPECT_NE(restored.error().message().find("os error"), std::string::npos) << restored.error().message();
  EXPECT_TRUE(same_settings(pty.now(), pty.original)) << "the settings go back all the same";
  EXPECT_FALSE(TerminalMode::active());
  EXPECT_EQ(handler_of(SIGTERM), before);
}

// Recursion that cannot be turned into a loop, until the stack runs out.
[[noreturn]] void overflow_stack(volatile char* previous) {
  // A large frame per call uses the stack up quickly, and volatile keeps the array from being
  // dropped.
  volatile char frame[4096];
  frame[0] = previous != nullptr ? previous[0] : 1;
  // The next call reads this frame through the pointer, so the frame has to outlive the call and
  // cannot be reused for it.
  overflow_stack(frame);
}

[[noreturn]] void throw_on_purpose() { throw std::runtime_error("on purpose"); }
// An exception that nothing may catch (the test framework would): it ends
// in std::terminate.
void escape_noexcept() noexcept { throw_on_purpose(); }

TEST(TerminalMode, SignalsAndCrashesRestoreBeforeTheyEndTheProcess) {
  struct Case {
    const char* name;
    std::function<void()> end;
    int status;  // as a shell reports it: the exit status, or 128 + the signal
  };
  const Case cases[] = {
    {"SIGTERM", [] { ::raise(SIGTERM); }, 128 + SIGTERM},
    {"SIGINT", [] { ::raise(SIGINT); }, 128 + SIGINT},
    {"SIGHUP", [] { ::raise(SIGHUP); }, 128 + SIGHUP},
    {"SIGQUIT", [] { ::raise(SIGQUIT); }, 128 + SIGQUIT},
    {"SIGPIPE", [] { ::raise(SIGPIPE); }, 128 + SIGPIPE},
    {"SIGUSR1", [] { ::raise(SIGUSR1); }, 128 + SIGUSR1},
    {"SIGUSR2", [] { ::raise(SIGUSR2); }, 128 + SIGUSR2},
    {"SIGALRM", [] { ::raise(SIGALRM); }, 128 + SIGALRM},
    {"SIGXCPU", [] { ::raise(SIGXCPU); }, 128 + SIGXCPU},
    {"SIGXFSZ", [] { ::raise(SIGXFSZ); }, 128 + SIGXFSZ},
    {"SIGVTALRM", [] { ::raise(SIGVTALRM); }, 128 + SIGVTALRM},
    {"SIGPROF", [] { ::raise(SIGPROF); }, 128 + SIGPROF},
    {"SIGSYS", [] { ::raise(SIGSYS); }, 128 + SIGSYS},
    {"SIGTRAP", [] { ::raise(SIGTRAP); }, 128 + SIGTRAP},
    {"a real-time signal", [] { ::raise(SIGRTMIN + 1); }, 128 + SIGRTMIN + 1},
    {"abort", [] { std::abort(); }, 128 + SIGABRT},
    {"uncaught exception", [] { escape_noexcept(); }, 128 + SIGABRT},
#if defined(__SANITIZE_ADDRESS__)
    {"stack overflow", [] { overflow_stack(nullptr); }, 1},  // the sanitizer's report ends it
#else
    {"stack overflow", [] { overflow_stack(nullptr); }, 128 + SIGSEGV},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      // The test runner may have handlers of its own; a sanitizer's fault
      // handlers stay, as it reports the stack overflow itself.
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ,
                      SIGVTALRM, SIGPROF, SIGSYS, SIGTRAP, SIGRTMIN + 1})
        ::signal(sig, SIG_DFL);
      auto mode = TerminalMode::apply(pty.slave.get(), without_echo(pty.original), {.leave = kLeave});
      if (!mode) ::_exit(100);
      c.end();
      ::_exit(101);
    }
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    const int status = WIFSIGNALED(wstatus) ? 128 + WTERMSIG(wstatus) : WEXITSTATUS(wstatus);
    EXPECT_EQ(status, c.status);
    EXPECT_TRUE(same_settings(pty.now(), pty.original));
    EXPECT_NE(pty.drain().find(kLeave), std::string::npos);
  }
}

// A stop gives the terminal back before the process stops, and the
// continue takes it again, writes the enter sequence and says the screen
// must be drawn anew. The child has a process group of its own, so that
// its stop is not dropped as one of an orphaned group would be.
TEST(TerminalMode, AStopGivesTheTerminalBackAndTheContinueTakesItAgain) {
  Pty pty;
  const termios changed = without_echo(pty.original);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setpgid(0, 0);
    auto mode = TerminalMode::apply(
        pty.slave.get(), changed,
        {.leave = kLeave, .discard_input = false, .note_resize = false, .enter = "<enter>"});
    if (!mode) ::_exit(100);
    ::raise(SIGTSTP);
    // Continued: the settings are ours again.
    if (!TerminalMode::take_continued()) ::_exit(101);
    if (TerminalMode::take_continued()) ::_exit(102);
    termios now{};
    ::tcgetattr(pty.slave.get(), &now);
    if ((now.c_lflag & ECHO) != 0) ::_exit(103);
    if (!mode->restore()) ::_exit(104);
    ::_exit(0);
  }
  int wstatus = 0;
  ASSERT_EQ(::waitpid(pid, &wstatus, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(wstatus)) << wstatus;
  EXPECT_TRUE(same_settings(pty.now(), pty.original)) << "stopped with the terminal as it was";
  EXPECT_EQ(pty.drain(), kLeave);
  ::kill(pid, SIGCONT);
  ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
  EXPECT_EQ(pty.drain(), std::string("<enter>") + std::string(kLeave));
  EXPECT_TRUE(same_settings(pty.now(), pty.original));
}

// A stop the kernel drops (the process group has nobody to continue it)
// still leaves the program with its terminal settings.
TEST(TerminalMode, ADroppedStopTakesTheTerminalBackAtOnce) {
  Pty pty;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setsid();  // a group of its own in a session of its own: orphaned
    auto mode = TerminalMode::apply(pty.slave.get(), without_echo(pty.original), {.leave = kLeave});
    if (!mode) ::_exit(100);
    ::raise(SIGTSTP);
    termios now{};
    ::tcgetattr(pty.slave.get(), &now);
    ::_exit((now.c_lflag & ECHO) == 0 && TerminalMode::take_continued() ? 0 : 101);
  }
  int wstatus = 0;
  ASSERT_EQ(::waitpid(pid, &wstatus, WUNTRACED), pid);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
}

}  // namespace
}  // namespace tarrydex
