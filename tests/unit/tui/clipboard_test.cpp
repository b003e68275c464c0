/*
 * Checks the path a copied text takes: which tools fit the displays that are set, how one tool is
 * run with the text on its standard input, and the OSC 52 escape sequence used when no tool takes
 * it. The early tests exercise these pieces alone, with real commands such as cat and sleep. The
 * later ones run the whole of set_text against fake tool scripts placed first in PATH, with a
 * lambda standing in for the terminal.
 */
#include "tui/clipboard.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tarrydex::tui {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

TEST(Osc52, EncodesTheTextAsBase64OnTheClipboardSelection) {
  // One, two and three bytes cover the base64 paddings of two, one and no '='. The last text has
  // ten bytes, so its final 0xff is encoded alone, as "/w==".
  const std::pair<std::string, std::string> cases[] = {
      {"", "\x1b]52;c;\x07"},
      {"f", "\x1b]52;c;Zg==\x07"},
      {"fo", "\x1b]52;c;Zm8=\x07"},
      {"foo", "\x1b]52;c;Zm9v\x07"},
      {"# Title\n\x1b\xff", "\x1b]52;c;IyBUaXRsZQob/w==\x07"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(osc52_sequence(text), expected) << text;
}

TEST(SystemClipboardTools, FollowTheDisplaysThatAreSet) {
  using Tools = std::vector<std::vector<std::string>>;
  const std::vector<std::string> wl = {"wl-copy"};
  const std::vector<std::string> xclip = {"xclip", "-selection", "clipboard"};
  const std::vector<std::string> xsel = {"xsel", "--clipboard", "--input"};
  EXPECT_EQ(SystemClipboard::tools_for({}), Tools{});
  EXPECT_EQ(SystemClipboard::tools_for({"wayland-0", std::nullopt}), Tools{wl});
  EXPECT_EQ(SystemClipboard::tools_for({std::nullopt, ":0"}), (Tools{xclip, xsel}));
  EXPECT_EQ(SystemClipboard::tools_for({"wayland-0", ":0"}), (Tools{wl, xclip, xsel}));
}

// A zero status is needed but not enough: `true` exits with 0 and still fails here, because it
// leaves a mebibyte of input unread.
TEST(RunTool, SucceedsOnlyOnExitStatusZero) {
  EXPECT_TRUE(run_tool({"cat"}, "some text", milliseconds(2000)).ok());
  EXPECT_FALSE(run_tool({"false"}, "x", milliseconds(2000)).ok());
  EXPECT_FALSE(run_tool({"tarrydex-no-such-tool"}, "x", milliseconds(2000)).ok());
  // A tool that stops reading early must not take this process down with SIGPIPE.
  EXPECT_FALSE(run_tool({"true"}, std::string(1 << 20, 'x'), milliseconds(2000)).ok());
}

TEST(RunTool, AHangingToolIsKilledAtTheTimeOut) {
  const auto start = Clock::now();
  EXPECT_FALSE(run_tool({"sleep", "30"}, "x", milliseconds(200)).ok());
  EXPECT_LT(Clock::now() - start, milliseconds(2000));
}

TEST(RunTool, AProcessLeftBehindToServeTheSelectionDoesNotHoldUsUp) {
  // Like xclip: the tool forks a server that outlives it.
  const auto start = Clock::now();
  // The background subshell keeps the inherited output open for 3 s. Waiting for that output to
  // close would run into the 2500 ms limit, so finishing within 1500 ms shows that only the tool
  // itself is waited for.
  EXPECT_TRUE(
      run_tool({"sh", "-c", "cat >/dev/null; (sleep 3; echo late) & exit 0"}, "x", milliseconds(2500)).ok());
  EXPECT_LT(Clock::now() - start, milliseconds(1500));
}

class FakeToolDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tui-clip-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so dir_ can be set only after it.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    const char* path = std::getenv("PATH");
    // Copied before setenv, which may invalidate the pointer from getenv.
    saved_path_ = path != nullptr ? path : "/usr/bin:/bin";
    ::setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // A tool that records its arguments and standard input, then exits with `status`.
  void fake(const std::string& name, int status) {
    const auto file = dir_ / name;
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before it is made executable and run.
    std::ofstream(file) << "#!/bin/sh\nprintf '%s\\n' \"$*\" > '" << (dir_ / (name + ".args")).string()
                        << "'\ncat > '" << (dir_ / (name + ".in")).string() << "'\nexit " << status << "\n";
    ::chmod(file.c_str(), 0755);
  }
  // A missing file reads as "", so a match with non-empty text also proves that the tool ran.
  std::string read(const std::string& name) const {
    std::ifstream f(dir_ / name);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  std::filesystem::path dir_;
  std::string saved_path_;
};

TEST_F(FakeToolDir, TheFirstToolThatSucceedsGetsTheTextAndTheTerminalNothing) {
  // This fake records the text before it fails, which shows that the next tool gets the whole text
  // again.
  fake("wl-copy", 1);
  fake("xclip", 0);
  std::string written;
  SystemClipboard clip(
      [&](std::string_view b) {
        written += b;
        return Status{};
      },
      {"wayland-0", ":0"});
  const std::string doc = "# Rain barrel\n\nline with 'quotes' and $(no shell)\n";
  auto sent = clip.set_text(doc);
  ASSERT_TRUE(sent.ok());
  EXPECT_EQ(*sent, Delivery::Confirmed);
  EXPECT_EQ(read("wl-copy.in"), doc);
  EXPECT_EQ(read("xclip.args"), "-selection clipboard\n");
  EXPECT_EQ(read("xclip.in"), doc);
  EXPECT_EQ(written, "");
}

TEST_F(FakeToolDir, FailingToolsFallBackToOsc52AndWithoutATerminalItFails) {
  fake("xclip", 1);
  fake("xsel", 2);
  std::string written;
  SystemClipboard clip(
      [&](std::string_view b) {
        written += b;
        return Status{};
      },
      {std::nullopt, ":0"});
  auto sent = clip.set_text("hi");
  ASSERT_TRUE(sent.ok());
  EXPECT_EQ(*sent, Delivery::SentToTerminal) << "the terminal never says whether it took the text";
  EXPECT_EQ(read("xsel.args"), "--clipboard --input\n");
  EXPECT_EQ(written, osc52_sequence("hi"));

  SystemClipboard no_terminal(nullptr, {std::nullopt, ":0"});
  EXPECT_FALSE(no_terminal.set_text("hi").ok());
  // Without displays there is no tool to try, so the writer's error decides the result.
  SystemClipboard broken_terminal([](std::string_view) { return Status(Error("gone")); }, {});
  EXPECT_FALSE(broken_terminal.set_text("hi").ok());
}

}  // namespace
}  // namespace tarrydex::tui
