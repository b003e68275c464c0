/*
 * Arms the guard on a descriptor that is no terminal and follows the SIGTERM handler through
 * arming, a failed restoration and a repeated one. The guard's state belongs to the process, not
 * to an object, so it has to end up disarmed even when restoring fails.
 */
#include "tui/term/tty_guard.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace tarrydex::term {
namespace {

// Closes the descriptor even when a failed ASSERT leaves the test early.
struct Fd {
  int fd;
  ~Fd() { ::close(fd); }
};

TEST(TtyGuard, AFailedRestorationIsReportedAndStillDisarms) {
  Fd not_a_tty{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
  ASSERT_GE(not_a_tty.fd, 0);
  struct sigaction before {};
  ::sigaction(SIGTERM, nullptr, &before);

  termios original{};
  ASSERT_TRUE(tty_guard::arm(not_a_tty.fd, original).ok());
  EXPECT_TRUE(tty_guard::armed());
  EXPECT_FALSE(tty_guard::arm(not_a_tty.fd, original).ok()) << "one terminal at a time";
  struct sigaction during {};
  ::sigaction(SIGTERM, nullptr, &during);
  EXPECT_NE(during.sa_handler, before.sa_handler);

  Status restored = tty_guard::restore();
  ASSERT_FALSE(restored.ok());  // writing to a read-only descriptor fails
  EXPECT_NE(restored.error().message().find("os error"), std::string::npos) << restored.error().message();
  EXPECT_FALSE(tty_guard::armed());
  struct sigaction after {};
  ::sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  EXPECT_TRUE(tty_guard::restore().ok()) << "a second restoration has nothing to do";
}

}  // namespace
}  // namespace tarrydex::term
