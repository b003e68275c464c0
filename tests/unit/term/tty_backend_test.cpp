// The controlling-terminal back end, in a child process whose controlling
// terminal is a pseudo-terminal of the test's own.
#include "term/tty_backend.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <utility>

#include "core/fd.hpp"

namespace tarrydex::term {
namespace {

using Clock = std::chrono::steady_clock;

double cpu_ms() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return (static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3) +
         (static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3);
}

// A child process whose controlling terminal is a fresh pseudo-terminal
// runs `body` with a back end over it and writes what it found to `report`;
// the parent keeps the terminal's output drained, as a terminal would.
class ChildOnPty {
 public:
  // `body` returns the child's exit status; 2 and 3 mean the set-up failed.
  template <class Body>
  explicit ChildOnPty(Body body) {
    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return;
    master_ = FileDescriptor(master);
    FileDescriptor slave_fd(slave);
    int ready[2], report[2];
    if (::pipe(ready) != 0 || ::pipe(report) != 0) return;
    ready_ = FileDescriptor(ready[0]);
    FileDescriptor ready_write(ready[1]);
    report_ = FileDescriptor(report[0]);
    FileDescriptor report_write(report[1]);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      if (::ioctl(slave_fd.get(), TIOCSCTTY, 0) != 0) ::_exit(2);
      auto backend = TtyBackend::open();
      if (!backend) ::_exit(3);
      (void)write_all(ready_write.get(), "r");
      ::_exit(body(**backend, report_write.get()));
    }
  }

  bool started() const { return pid_ > 0; }
  int master() const { return master_.get(); }

  // Waits until the child has its back end.
  bool ready() {
    char r = 0;
    return ::read(ready_.get(), &r, 1) == 1;
  }

  // The child's exit status (-1 when it did not exit) and its report.
  std::pair<int, std::string> finish() {
    int wstatus = 0;
    ::fcntl(master_.get(), F_SETFL, O_NONBLOCK);
    for (;;) {
      char buf[256];
      while (::read(master_.get(), buf, sizeof buf) > 0) {
      }
      if (::waitpid(pid_, &wstatus, WNOHANG) == pid_) break;
      ::usleep(10000);
    }
    auto got = read_all(report_.get(), 64);
    return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, got.ok() ? *got : std::string()};
  }

 private:
  FileDescriptor master_, ready_, report_;
  pid_t pid_ = -1;
};

TEST(TtyBackend, AnIdleWaitLastsItsTimeOutAndCostsNoCpu) {
  ChildOnPty child([](TtyBackend& backend, int report) {
    constexpr int kWaits = 20;
    const auto start = Clock::now();
    const double cpu_start = cpu_ms();
    for (int i = 0; i < kWaits; ++i) {
      auto in = backend.wait(std::chrono::milliseconds(50));
      if (!in || !in->bytes.empty() || in->resized) return 4;
    }
    const double cpu = cpu_ms() - cpu_start;
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%.1f %.1f", wall, cpu);
    (void)write_all(report, std::string_view(line, static_cast<std::size_t>(n)));
    return 0;
  });
  ASSERT_TRUE(child.started());
  const auto [status, report] = child.finish();
  ASSERT_EQ(status, 0);
  double wall = 0, cpu = 0;
  ASSERT_EQ(std::sscanf(report.c_str(), "%lf %lf", &wall, &cpu), 2) << report;
  EXPECT_GE(wall, 20 * 50.0) << "every wait ran its whole time-out";
  // An idle wait sleeps in poll(2); one that spun out the last fraction of
  // a millisecond would cost about a millisecond each.
  EXPECT_LT(cpu, 8.0) << "CPU time of 20 idle waits, in ms";
}

// A network call's wait looks at the terminal with a zero time-out: what has
// arrived must be read then, not only after some time has passed.
TEST(TtyBackend, AZeroTimeOutReadsWhatHasArrived) {
  ChildOnPty child([](TtyBackend& backend, int report) {
    // Looks without waiting, again and again, for two seconds at most.
    std::string got;
    const auto give_up = Clock::now() + std::chrono::seconds(2);
    while (got.size() < 2 && Clock::now() < give_up) {
      auto in = backend.wait(std::chrono::milliseconds(0));
      if (!in) return 4;
      got += in->bytes;
    }
    (void)write_all(report, got);
    return 0;
  });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.ready());
  ASSERT_TRUE(write_all(child.master(), "xy").ok());
  const auto [status, report] = child.finish();
  ASSERT_EQ(status, 0);
  EXPECT_EQ(report, "xy");
}

// The application's loop waits for the terminal and its transfers in one
// poll: a descriptor of its own that becomes ready ends the wait at once,
// and the signals' pipe says a resize until it is taken.
TEST(TtyBackend, AWaitEndsForTheCallersDescriptorsAndForASignalBeforeIt) {
  ChildOnPty child([](TtyBackend& backend, int report) {
    int own[2];
    if (::pipe(own) != 0) return 5;
    if (::write(own[1], "x", 1) != 1) return 5;
    pollfd also[1] = {{own[0], POLLIN, 0}};
    auto start = Clock::now();
    auto in = backend.wait(std::chrono::seconds(5), also);
    if (!in || !in->others_ready || (also[0].revents & POLLIN) == 0) return 6;
    const double ready_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    // A resize leaves the signals' pipe readable until it is taken, so a
    // poll that begins after the signal (and after the look for it) wakes.
    ::raise(SIGWINCH);
    pollfd signals{TerminalMode::signal_fd(), POLLIN, 0};
    if (signals.fd < 0 || ::poll(&signals, 1, 0) != 1) return 7;
    if (!TerminalMode::take_resize()) return 8;
    signals.revents = 0;
    if (::poll(&signals, 1, 0) != 0) return 9;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%.1f", ready_ms);
    (void)write_all(report, std::string_view(line, static_cast<std::size_t>(n)));
    return 0;
  });
  ASSERT_TRUE(child.started());
  const auto [status, report] = child.finish();
  ASSERT_EQ(status, 0) << report;
  double ready = 0;
  ASSERT_EQ(std::sscanf(report.c_str(), "%lf", &ready), 1) << report;
  EXPECT_LT(ready, 1000.0);
}

}  // namespace
}  // namespace tarrydex::term
