/*
 * Runs small shell scripts under PtyProcess and judges them by their output, exit status and
 * terminal settings. Each step waits for output that proves the script has got far enough.
 */
#include "support/pty.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

using namespace std::chrono_literals;
using tarrydex::testing::current_environment;
using tarrydex::testing::PtyProcess;

namespace {

std::vector<std::string> sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

}  // namespace

TEST(PtyProcess, ChildHasAControllingTerminalOfTheGivenSize) {
  // Reading from /dev/tty proves the pty is the controlling terminal.
  PtyProcess p(sh("stty size; read line < /dev/tty; echo \"got:$line\"; exit 3"), current_environment(), 30,
               100);
  ASSERT_TRUE(p.wait_for_output("30 100", 5s)) << p.output();
  p.send("hello\r");
  ASSERT_TRUE(p.wait_for_output("got:hello", 5s)) << p.output();
  EXPECT_EQ(p.wait_exit(5s), 3);
}

TEST(PtyProcess, ReportsSignalsResizeAndTermiosChanges) {
  // A shell runs a trap only once its foreground command ends, so the short sleeps bound the
  // delay.
  PtyProcess p(sh("trap 'stty size' WINCH; echo ready; while :; do sleep 0.05; done"), current_environment());
  // The trap is set before "ready" is printed, so the resize cannot come too early.
  ASSERT_TRUE(p.wait_for_output("ready", 5s));
  const std::string cooked = p.termios_snapshot();
  p.resize(40, 120);
  EXPECT_TRUE(p.wait_for_output("40 120", 5s)) << p.output();
  EXPECT_FALSE(p.wait_exit(50ms).has_value());
  p.kill(SIGTERM);
  // Death by a signal is reported the shell's way, 128 plus its number.
  EXPECT_EQ(p.wait_exit(5s), 128 + SIGTERM);
  EXPECT_EQ(p.termios_snapshot(), cooked);

  PtyProcess raw(sh("stty raw -echo; echo done; exec sleep 5"), current_environment());
  ASSERT_TRUE(raw.wait_for_output("done", 5s));
  EXPECT_NE(raw.termios_snapshot(), cooked);
}  // raw's destructor kills and reaps the sleeping shell
