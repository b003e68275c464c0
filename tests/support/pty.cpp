/*
 * Starts a program on the slave side of a new pseudo-terminal and drives it from the master side.
 * Reading goes through pump, which appends to output_ and sets eof_ at the end; the waiting calls
 * loop over it in short slices, and send uses it when the terminal takes no more input. try_reap
 * stores the child's status in status_, after which the pid is neither signalled nor waited for
 * again. The CPU helpers sample /proc around a stretch of pumping.
 */
#include "support/pty.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarrydex::testing {

namespace {

using Clock = std::chrono::steady_clock;

// A child ended by SIGKILL (9) gives 128 + 9 = 137, as a shell reports it.
int status_from_wait(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

// Rounds down and stops at zero, so less than a millisecond counts as time up. A negative value
// must not get out: poll would take it as no limit.
int ms_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

PtyProcess::PtyProcess(const std::vector<std::string>& argv, const Environment& env, int rows, int cols) {
  if (argv.empty()) throw std::invalid_argument("PtyProcess needs a program");
  // Close-on-exec keeps the program from inheriting the master; with a copy there, closing ours
  // would no longer hang up the terminal.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    if (master_ >= 0) ::close(master_);
    throw std::runtime_error("cannot open a pseudo-terminal");
  }
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0) {
    ::close(master_);
    throw std::runtime_error("ptsname failed");
  }
  // Set before the fork, so the program's first size query already sees these values.
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ::ioctl(master_, TIOCSWINSZ, &ws);

  // Everything the child needs is prepared before fork: after it only
  // async-signal-safe calls are allowed.
  const ExecArgs exec_args(argv, env);

  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(master_);
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    ::setsid();
    int slave = ::open(name, O_RDWR);
    if (slave < 0) ::_exit(126);
    // Only a session leader can take a controlling terminal, hence setsid before this. Status 126
    // marks a failed terminal set-up, 127 a failed execve.
    if (::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(126);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    // If the parent ran with a standard stream closed, open may have returned 0, 1 or 2, and
    // closing that would take the stream away again.
    if (slave > 2) ::close(slave);
    // The test runner may ignore or block signals; the child starts clean.
    sigset_t none;
    // The signal mask and ignored signals both survive execve, so each has to be reset here.
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGWINCH}) ::signal(sig, SIG_DFL);
    ::execve(exec_args.argv()[0], exec_args.argv(), exec_args.envp());
    ::_exit(127);
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyProcess::~PtyProcess() {
  // Without a status the child has not been reaped, so pid_ still belongs to it.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int wstatus = 0;
    while (::waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) ::close(master_);
}

bool PtyProcess::pump(std::chrono::milliseconds timeout) {
  if (eof_) return false;
  pollfd pfd{master_, POLLIN, 0};
  int rc = ::poll(&pfd, 1, static_cast<int>(timeout.count()));
  // A time-out and an interrupted poll look the same to the caller: not the end, so it must watch
  // its own deadline.
  if (rc <= 0) return true;
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(master_, buf, sizeof buf);
    if (r > 0) {
      output_.append(buf, static_cast<std::size_t>(r));
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    // The constructor made the master non-blocking; otherwise the read after the last available
    // byte would hang here instead of returning.
    if (r < 0 && errno == EAGAIN) return true;
    // EIO: every slave descriptor is closed, the child is gone.
    eof_ = true;
    return false;
  }
}

void PtyProcess::send(std::string_view bytes) {
  // One deadline covers the whole text, but it is checked only when the terminal accepts nothing.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!bytes.empty()) {
    ssize_t w = ::write(master_, bytes.data(), bytes.size());
    if (w > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(w));
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN && Clock::now() < deadline) {
      // The input queue is full: drain output so the child can make progress.
      pump(std::chrono::milliseconds(10));
      continue;
    }
    throw std::runtime_error(fmt::format("writing to the pseudo-terminal failed: errno {}", errno));
  }
}

bool PtyProcess::wait_for_output(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Searches all output again each round, so a text split over two reads is found, and one that
    // came before the call matches at once.
    if (output_.find(text) != std::string::npos) return true;
    int left = ms_left(deadline);
    if (left == 0) return false;
    if (!pump(std::chrono::milliseconds(std::min(left, 50)))) {
      // The pump that met the end may have added the last bytes first, so look once more.
      return output_.find(text) != std::string::npos;
    }
  }
}

bool PtyProcess::try_reap() {
  // A child can be reaped only once; later calls must answer from the stored status.
  if (status_) return true;
  int wstatus = 0;
  pid_t r = ::waitpid(pid_, &wstatus, WNOHANG);
  if (r == pid_) {
    status_ = status_from_wait(wstatus);
    core_dumped_ = WIFSIGNALED(wstatus) && WCOREDUMP(wstatus);
    return true;
  }
  return false;
}

std::optional<int> PtyProcess::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Reaping comes before the clock, so even a zero timeout reports a child that has already ended.
  // Reading between tries matters too: a child blocked on a full terminal would never exit.
  while (!try_reap()) {
    int left = ms_left(deadline);
    if (left == 0) return std::nullopt;
    if (!pump(std::chrono::milliseconds(std::min(left, 20)))) {
      // Output is over; the child may still be ending.
      ::usleep(2000);
    }
  }
  // Collect what the child wrote just before it ended.
  pump(std::chrono::milliseconds(0));
  return status_;
}

void PtyProcess::resize(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ::ioctl(master_, TIOCSWINSZ, &ws);
}

void PtyProcess::kill(int sig) {
  // Once reaped, the pid may belong to another process.
  if (!status_) ::kill(pid_, sig);
}

std::string PtyProcess::termios_snapshot() const {
  termios t{};
  if (::tcgetattr(master_, &t) != 0) return "unavailable";
  std::string s = fmt::format("{:x}:{:x}:{:x}:{:x}", t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag);
  for (cc_t c : t.c_cc) s += fmt::format(":{:x}", c);
  return s;
}

double cpu_seconds(pid_t pid) {
  std::ifstream f(fmt::format("/proc/{}/stat", pid));
  std::ostringstream whole;
  whole << f.rdbuf();
  const std::string content = std::move(whole).str();
  // Fields after the parenthesised command name; utime and stime are 14 and 15.
  std::istringstream rest(content.substr(content.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // The text starts at field 3, the state, because the pid and the name were cut off along with
  // the ") " after the name.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  // Both counts are in clock ticks: 150 + 50 ticks at 100 per second make 2.0 seconds.
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double idle_cpu_percent(PtyProcess& p, std::chrono::seconds span) {
  using Clock = std::chrono::steady_clock;
  const double c0 = cpu_seconds(p.pid());
  const auto w0 = Clock::now();
  while (Clock::now() - w0 < span) p.pump(std::chrono::milliseconds(50));
  const double c1 = cpu_seconds(p.pid());
  // Measured rather than taken from span, since the last pump can run past it.
  const double wall = std::chrono::duration<double>(Clock::now() - w0).count();
  // For example, 0.05 s of CPU over 5 s of wall time gives 1.0.
  return 100.0 * (c1 - c0) / wall;
}

}  // namespace tarrydex::testing
