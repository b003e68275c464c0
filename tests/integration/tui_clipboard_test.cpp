// `y` in the detail view puts the idea's markdown document on the clipboard:
// through xclip on a private X server, and with no display through the OSC 52
// escape the program writes to its terminal, which cannot confirm it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "domain/markdown.hpp"
#include "integration/tui_session.hpp"
#include "support/process.hpp"
#include "tui/clipboard.hpp"

extern char** environ;

namespace tarrydex::testing {
namespace {

using namespace std::chrono_literals;

// Xvfb on a display number it picks itself; stopped by its pid.
class Xvfb {
 public:
  Xvfb() {
    int p[2];
    if (::pipe(p) != 0) return;
    const std::string fd = std::to_string(p[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd,  "-nolisten",
                                     "tcp",  "-screen",    "0", "640x480x24"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, p[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(p[1]);
    std::string number;
    pollfd pfd{p[0], POLLIN, 0};
    while (pid_ > 0 && ::poll(&pfd, 1, 10000) > 0) {
      char c;
      if (::read(p[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(p[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

Idea clipboard_idea() {
  Idea idea = sample_idea("feed0001-0000-4000-8000-000000000001", "Clip me", "2025-02-01T10:00:00Z");
  idea.set_content("Line one\nLine \"two\" with $(no shell) and ünïcode");
  idea.set_action_steps(std::vector<std::string>{"First", "Second"});
  idea.set_priority("medium");
  return idea;
}

// Opens the one cached idea and presses y; returns once `status` shows.
void copy_from_detail(ScreenSession& s, const std::string& status) {
  ASSERT_TRUE(s.wait_for_text(" OFFLINE ", 15s)) << s.screen().text();
  s.send("\r");
  ASSERT_TRUE(s.wait_for_text("Original Idea", 15s));
  s.send("y");
  ASSERT_TRUE(s.wait_for_text(status, 15s)) << s.screen().text();
}

TEST(TuiClipboard, XclipOnAnXServerReceivesTheExactDocument) {
  Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  TuiFixture f;
  f.write_token("some-token");
  const Idea idea = clipboard_idea();
  f.seed_cache({idea});
  f.sandbox.env["DISPLAY"] = x.display();
  ScreenSession& s = f.launch();
  copy_from_detail(s, "Copied markdown to clipboard");
  EXPECT_EQ(s.process().output().find("\x1b]52;"), std::string::npos);
  s.send("qq");
  EXPECT_EQ(expect_restored(s), "0");

  Environment env = f.sandbox.env;
  ProcessResult out = run_process({"/usr/bin/xclip", "-o", "-selection", "clipboard"}, env, {}, 10s);
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, domain::idea_to_markdown(idea));
}

TEST(TuiClipboard, WithoutADisplayTheOsc52EscapeCarriesTheDocument) {
  TuiFixture f;
  f.write_token("some-token");
  const Idea idea = clipboard_idea();
  f.seed_cache({idea});
  ScreenSession& s = f.launch();
  // Nothing tells whether the terminal took it, so nothing claims it did.
  copy_from_detail(s, "Sent markdown to the terminal's clipboard");
  EXPECT_NE(s.process().output().find(tui::osc52_sequence(domain::idea_to_markdown(idea))),
            std::string::npos);
  s.send("\x03");
  EXPECT_EQ(expect_restored(s), "0");
}

}  // namespace
}  // namespace tarrydex::testing
