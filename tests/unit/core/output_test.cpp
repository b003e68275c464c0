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
  EXPECT_EQ(paint(styles::kSuccess, "✓", true), "\x1b[32m\x1b[1m✓\x1b[0m");
  EXPECT_EQ(paint(styles::kNotice, "!", true), "\x1b[33m\x1b[1m!\x1b[0m");
  EXPECT_EQ(paint(styles::kHeading, "Refined", true), "\x1b[36m\x1b[1mRefined\x1b[0m");
  EXPECT_EQ(paint(styles::kDim, "abc", true), "\x1b[2mabc\x1b[0m");
  EXPECT_EQ(paint(styles::kTitle, "T", true), "\x1b[1m\x1b[4mT\x1b[0m");
  EXPECT_EQ(paint(styles::kSuccess, "✓", false), "✓");
  EXPECT_EQ(paint(TextStyle{}, "plain", true), "plain");
}

}  // namespace
}  // namespace tarrydex

#include <unistd.h>

#include <cstdlib>

namespace tarrydex {
namespace {

// The facility reads the switches from the environment.
TEST(Output, ReadsSwitchesFromEnvironment) {
  ::unsetenv("NO_COLOR");
  ::unsetenv("CLICOLOR");
  ::unsetenv("CLICOLOR_FORCE");
  const bool tty = ::isatty(STDOUT_FILENO) == 1;
  EXPECT_EQ(Output::standard().colors(), tty);
  ::setenv("NO_COLOR", "1", 1);
  EXPECT_FALSE(Output::standard().colors());
  EXPECT_EQ(Output::standard().check(), "✓");
  ::setenv("CLICOLOR_FORCE", "1", 1);
  EXPECT_TRUE(Output::standard().colors());
  EXPECT_EQ(Output::standard().bang(), "\x1b[33m\x1b[1m!\x1b[0m");
  ::setenv("CLICOLOR_FORCE", "0", 1);
  EXPECT_FALSE(Output::standard().colors());
  ::unsetenv("NO_COLOR");
  ::unsetenv("CLICOLOR_FORCE");
}

}  // namespace
}  // namespace tarrydex
