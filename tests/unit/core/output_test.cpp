/*
 * Checks when output is coloured and which escape codes result. The decision is tested as a
 * function of a terminal flag and three switch values, then the painting of single styles, and
 * last Output::standard(), which takes the same inputs from the environment and the process's own
 * descriptors. Those last tests change state shared by the whole process, so they clear the
 * switches before they start and restore redirected streams.
 */
#include "core/output.hpp"

#include <gtest/gtest.h>

namespace tarrydex {
namespace {

TEST(ColorSwitches, Decision) {
  struct Case {
    bool tty;
    const char* no_color;
    const char* clicolor;
    const char* force;
    bool expected;
  };
  // A force value of 1 wins over everything else. Force 0 does not switch colour off; it leaves
  // the decision to the other values, so a terminal still gets colour.
  const Case cases[] = {
      {true, nullptr, nullptr, nullptr, true},
      {false, nullptr, nullptr, nullptr, false},
      {true, "1", nullptr, nullptr, false},
      {true, "", nullptr, nullptr, false},  // NO_COLOR set to anything
      {true, nullptr, "0", nullptr, false},
      {true, nullptr, "1", nullptr, true},
      {false, nullptr, nullptr, "1", true},
      {false, "1", nullptr, "1", true},  // force wins over NO_COLOR
      {false, nullptr, nullptr, "0", false},
      {true, nullptr, nullptr, "0", true},
      {false, nullptr, "0", "1", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(colors_enabled(c.tty, c.no_color, c.clicolor, c.force), c.expected)
        << c.tty << " " << (c.no_color ? c.no_color : "-") << " " << (c.clicolor ? c.clicolor : "-") << " "
        << (c.force ? c.force : "-");
  }
}

TEST(Paint, AnsiAttributes) {
  // Each attribute is a sequence of its own, colour before bold, and a single reset closes them
  // together.
  EXPECT_EQ(paint(styles::kSuccess, "✓", true), "\x1b[32m\x1b[1m✓\x1b[0m");
  EXPECT_EQ(paint(styles::kNotice, "!", true), "\x1b[33m\x1b[1m!\x1b[0m");
  EXPECT_EQ(paint(styles::kHeading, "Refined", true), "\x1b[36m\x1b[1mRefined\x1b[0m");
  EXPECT_EQ(paint(styles::kDim, "abc", true), "\x1b[2mabc\x1b[0m");
  EXPECT_EQ(paint(styles::kTitle, "T", true), "\x1b[1m\x1b[4mT\x1b[0m");
  EXPECT_EQ(paint(styles::kSuccess, "✓", false), "✓");
  // A style without attributes adds nothing, not even the reset.
  EXPECT_EQ(paint(TextStyle{}, "plain", true), "plain");
}

}  // namespace
}  // namespace tarrydex

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>

namespace tarrydex {
namespace {

// The facility reads the switches from the environment.
TEST(Output, ReadsSwitchesFromEnvironment) {
  ::unsetenv("NO_COLOR");
  ::unsetenv("CLICOLOR");
  ::unsetenv("CLICOLOR_FORCE");
  // The test may run on a terminal or in a pipe, so the expected value is measured rather than
  // fixed.
  const bool tty = ::isatty(STDOUT_FILENO) == 1;
  EXPECT_EQ(Output::standard().colors(), tty);
  ::setenv("NO_COLOR", "1", 1);
  EXPECT_FALSE(Output::standard().colors());
  EXPECT_EQ(Output::standard().success_mark(), "✓");
  ::setenv("CLICOLOR_FORCE", "1", 1);
  // NO_COLOR is still set here, so this also shows that force overrides it.
  EXPECT_TRUE(Output::standard().colors());
  EXPECT_EQ(Output::standard().notice_mark(), "\x1b[33m\x1b[1m!\x1b[0m");
  ::setenv("CLICOLOR_FORCE", "0", 1);
  // Force 0 steps aside and NO_COLOR, still set, decides again.
  EXPECT_FALSE(Output::standard().colors());
  ::unsetenv("NO_COLOR");
  ::unsetenv("CLICOLOR_FORCE");
}

// Each stream's colour follows its own terminal test: `list 2>log` on a
// terminal keeps escape codes out of the log, and `list >file` keeps the
// notices on the terminal in colour.
TEST(Output, EachStreamFollowsItsOwnTerminal) {
  ::unsetenv("NO_COLOR");
  ::unsetenv("CLICOLOR");
  ::unsetenv("CLICOLOR_FORCE");
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const int not_a_terminal = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(not_a_terminal, 0);
  // Text still buffered would otherwise be written to whatever the descriptors point at during the
  // swaps below.
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = ::dup(STDOUT_FILENO);
  const int saved_err = ::dup(STDERR_FILENO);
  struct Seen {
    bool out, err, out_is_terminal;
  };
  // Builds an Output while both streams are redirected and asks it only after they are back, so
  // the answers must be settled when the object is built.
  auto standard_with = [&](int out_fd, int err_fd) {
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    const Output o = Output::standard();
    ::dup2(saved_out, STDOUT_FILENO);
    ::dup2(saved_err, STDERR_FILENO);
    return Seen{o.colors(), o.err_colors(), o.out_is_terminal()};
  };
  const Seen err_on_terminal = standard_with(not_a_terminal, slave);
  const Seen out_on_terminal = standard_with(slave, not_a_terminal);
  ::setenv("NO_COLOR", "1", 1);
  const Seen switched_off = standard_with(slave, slave);
  ::unsetenv("NO_COLOR");
  // The results are already held as plain flags, so the descriptors can go before the checks,
  // whose messages reach the real streams.
  for (int fd : {master, slave, not_a_terminal, saved_out, saved_err}) ::close(fd);

  EXPECT_FALSE(err_on_terminal.out);
  EXPECT_TRUE(err_on_terminal.err);
  EXPECT_FALSE(err_on_terminal.out_is_terminal);
  EXPECT_TRUE(out_on_terminal.out);
  EXPECT_FALSE(out_on_terminal.err);
  EXPECT_TRUE(out_on_terminal.out_is_terminal);
  EXPECT_FALSE(switched_off.out);
  EXPECT_FALSE(switched_off.err);
  // The last argument governs stderr: here it is false and the mark stays plain although the third
  // is true; the next line has them the other way round.
  EXPECT_EQ(Output(stdout, stderr, true, false, false).err_paint(styles::kNotice, "!"), "!");
  EXPECT_EQ(Output(stdout, stderr, false, false, true).err_notice_mark(), "\x1b[33m\x1b[1m!\x1b[0m");
}

}  // namespace
}  // namespace tarrydex
