// The controlling-terminal back end, in a child process whose controlling
// terminal is a pseudo-terminal of the test's own.
#include "tui/term/tty_backend.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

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

TEST(TtyBackend, AnIdleWaitLastsItsTimeOutAndCostsNoCpu) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_row = 24;
  ws.ws_col = 80;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  FileDescriptor master_fd(master), slave_fd(slave);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  FileDescriptor report_read(report[0]), report_write(report[1]);

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The pseudo-terminal becomes this process's /dev/tty.
    ::setsid();
    if (::ioctl(slave_fd.get(), TIOCSCTTY, 0) != 0) ::_exit(2);
    auto backend = TtyBackend::open();
    if (!backend) ::_exit(3);
    constexpr int kWaits = 20;
    const auto start = Clock::now();
    const double cpu_start = cpu_ms();
    for (int i = 0; i < kWaits; ++i) {
      auto in = (*backend)->wait(std::chrono::milliseconds(50));
      if (!in || !in->bytes.empty() || in->resized) ::_exit(4);
    }
    const double cpu = cpu_ms() - cpu_start;
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%.1f %.1f", wall, cpu);
    (void)write_all(report_write.get(), std::string_view(line, static_cast<std::size_t>(n)));
    ::_exit(0);
  }
  (void)report_write.close();
  // Keep the terminal's output drained, as a terminal would.
  std::string report_text;
  int wstatus = 0;
  for (;;) {
    char buf[256];
    ::fcntl(master_fd.get(), F_SETFL, O_NONBLOCK);
    while (::read(master_fd.get(), buf, sizeof buf) > 0) {
    }
    if (::waitpid(pid, &wstatus, WNOHANG) == pid) break;
    ::usleep(10000);
  }
  auto got = read_all(report_read.get(), 64);
  ASSERT_TRUE(WIFEXITED(wstatus));
  ASSERT_EQ(WEXITSTATUS(wstatus), 0);
  ASSERT_TRUE(got.ok());
  double wall = 0, cpu = 0;
  ASSERT_EQ(std::sscanf(got->c_str(), "%lf %lf", &wall, &cpu), 2) << *got;
  EXPECT_GE(wall, 20 * 50.0) << "every wait ran its whole time-out";
  // An idle wait sleeps in poll(2); one that spun out the last fraction of
  // a millisecond would cost about a millisecond each.
  EXPECT_LT(cpu, 8.0) << "CPU time of 20 idle waits, in ms";
}

// A network call's wait looks at the terminal with a zero time-out: what has
// arrived must be read then, not only after some time has passed.
TEST(TtyBackend, AZeroTimeOutReadsWhatHasArrived) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_row = 24;
  ws.ws_col = 80;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  FileDescriptor master_fd(master), slave_fd(slave);
  int ready[2], report[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(report), 0);
  FileDescriptor ready_read(ready[0]), ready_write(ready[1]);
  FileDescriptor report_read(report[0]), report_write(report[1]);

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setsid();
    if (::ioctl(slave_fd.get(), TIOCSCTTY, 0) != 0) ::_exit(2);
    auto backend = TtyBackend::open();
    if (!backend) ::_exit(3);
    (void)write_all(ready_write.get(), "r");
    // Looks without waiting, again and again, for two seconds at most.
    std::string got;
    const auto give_up = Clock::now() + std::chrono::seconds(2);
    while (got.size() < 2 && Clock::now() < give_up) {
      auto in = (*backend)->wait(std::chrono::milliseconds(0));
      if (!in) ::_exit(4);
      got += in->bytes;
    }
    (void)write_all(report_write.get(), got);
    ::_exit(0);
  }
  (void)ready_write.close();
  (void)report_write.close();
  char r = 0;
  ASSERT_EQ(::read(ready_read.get(), &r, 1), 1);
  ASSERT_TRUE(write_all(master_fd.get(), "xy").ok());
  int wstatus = 0;
  ::fcntl(master_fd.get(), F_SETFL, O_NONBLOCK);
  for (;;) {
    char buf[256];
    while (::read(master_fd.get(), buf, sizeof buf) > 0) {
    }
    if (::waitpid(pid, &wstatus, WNOHANG) == pid) break;
    ::usleep(10000);
  }
  ASSERT_TRUE(WIFEXITED(wstatus));
  ASSERT_EQ(WEXITSTATUS(wstatus), 0);
  auto got = read_all(report_read.get(), 64);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "xy");
}

}  // namespace
}  // namespace tarrydex::term
