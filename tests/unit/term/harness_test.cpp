// Runs the toolkit demo in a pseudo-terminal and reads its screen through
// libvterm: what it draws, and that every way out puts the terminal back.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "support/process.hpp"
#include "support/screen.hpp"

using namespace std::chrono_literals;
using tarrydex::testing::current_environment;
using tarrydex::testing::Environment;
using tarrydex::testing::run_process;
using tarrydex::testing::Screen;
using tarrydex::testing::ScreenColor;
using tarrydex::testing::ScreenSession;
namespace keys = tarrydex::testing::keys;

namespace {

Environment demo_env() {
  Environment env = current_environment();
  env["TERM"] = "xterm-256color";
  return env;
}

// The shell records the terminal settings before and after the demo and
// then keeps the terminal open, so the settings and the screen can be read
// once the demo has gone.
std::vector<std::string> wrapped_demo() {
  return {"/bin/sh", "-c",
          "echo \"before=$(stty -g)\"; \"$0\"; echo \"status=$?\"; echo \"after=$(stty -g)\"; exec sleep 60",
          TERM_DEMO_BIN};
}

// The value of "name=value" in the raw output (what precedes it on the line
// may be the demo's last escape sequences).
std::string field(const std::string& out, const std::string& name) {
  const std::string key = name + "=";
  std::size_t pos = out.find(key);
  if (pos == std::string::npos) return {};
  std::size_t start = pos + key.size();
  return out.substr(start, out.find_first_of("\r\n", start) - start);
}

pid_t demo_pid(ScreenSession& s) {
  EXPECT_TRUE(s.wait_until([](const Screen& sc) { return sc.find("pid=").has_value(); }, 10s));
  auto pos = s.screen().find("pid=");
  if (!pos) return -1;
  std::string row = s.screen().row_text(pos->first);
  return static_cast<pid_t>(std::stol(row.substr(row.find("pid=") + 4)));
}

// After the demo has gone: cooked mode as before, main screen, cursor shown.
void expect_restored(ScreenSession& s, const std::string& status) {
  ASSERT_TRUE(s.wait_for_text("after=", 10s)) << s.process().output();
  s.pump(100ms);
  const std::string& out = s.process().output();
  EXPECT_EQ(field(out, "status"), status);
  EXPECT_FALSE(field(out, "before").empty());
  EXPECT_EQ(field(out, "after"), field(out, "before"));
  EXPECT_FALSE(s.screen().alt_screen());
  EXPECT_TRUE(s.screen().cursor_visible());
  EXPECT_FALSE(s.screen().find("Hello").has_value()) << "the demo's frame stays on the alternate screen";
}

TEST(TermHarness, DrawsTextColoursAndAttributes) {
  ScreenSession s(wrapped_demo(), demo_env(), 24, 80);
  ASSERT_TRUE(s.wait_for_text("Hello", 10s)) << s.screen().text();
  s.pump(50ms);
  const Screen& sc = s.screen();
  EXPECT_TRUE(sc.alt_screen());
  EXPECT_FALSE(sc.cursor_visible());

  auto hello = *sc.find("Hello");
  EXPECT_TRUE(sc.cell(hello.first, hello.second).bold);
  auto rgb = *sc.find("RGB");
  EXPECT_EQ(sc.cell(rgb.first, rgb.second).fg, ScreenColor::rgb(231, 144, 65));
  EXPECT_FALSE(sc.cell(rgb.first, rgb.second).bold);
  auto blink = *sc.find("Blink");
  EXPECT_TRUE(sc.cell(blink.first, blink.second).blink);
  EXPECT_EQ(sc.cell(blink.first, blink.second).fg, ScreenColor::indexed(15));
  auto under = *sc.find("Under");
  EXPECT_TRUE(sc.cell(under.first, under.second).underline);
  auto wide = *sc.find("漢字");
  EXPECT_EQ(sc.cell(wide.first, wide.second).width, 2);
  EXPECT_EQ(sc.cell(wide.first, wide.second + 2).text, "字");
  // The bottom border, the header with its margin, rows showing first lines.
  EXPECT_NE(sc.row_text(2).find("────"), std::string::npos);
  EXPECT_EQ(sc.row_text(3).substr(0, 12), "#     Name  ");
  EXPECT_EQ(sc.row_text(4).find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(sc.row_text(5).substr(0, 11), "0     row 0");
  EXPECT_EQ(sc.row_text(5).find("second"), std::string::npos);
  EXPECT_NE(sc.row_text(23).find("q:quit"), std::string::npos);
  EXPECT_EQ(sc.cell(23, 1).fg, ScreenColor::indexed(8));
}

TEST(TermHarness, KeysMoveTheSelectionAndTheTableScrolls) {
  ScreenSession s(wrapped_demo(), demo_env(), 24, 80);
  ASSERT_TRUE(s.wait_for_text("Hello", 10s));
  s.send(keys::Down);
  ASSERT_TRUE(s.wait_for_text("last key: Down", 5s)) << s.screen().text();
  ASSERT_TRUE(s.wait_until([](const Screen& sc) { return sc.cell(5, 0).bg == ScreenColor::indexed(8); }, 5s));
  EXPECT_TRUE(s.screen().cell(5, 0).bold);
  EXPECT_EQ(s.screen().cell(6, 0).bg, ScreenColor{});
  // Rows 5..22 show 18 rows: selecting row 30 brings it to the last of them.
  for (int i = 0; i < 30; ++i) s.send(keys::Down);
  ASSERT_TRUE(s.wait_until([](const Screen& sc) { return sc.row_text(22).substr(0, 6) == "30    "; }, 5s))
      << s.screen().text();
  EXPECT_EQ(s.screen().row_text(5).substr(0, 6), "13    ");
  EXPECT_EQ(s.screen().cell(22, 0).bg, ScreenColor::indexed(8));
  // A lone Esc, a function key, Ctrl with a letter and UTF-8 are decoded.
  const std::pair<std::string, std::string> typed[] = {
      {"\x1b", "Esc"}, {"\x1b[15~", "F5"}, {"\x1b[Z", "BackTab"}, {"\x02", "Ctrl+b"}, {"é", "é"}};
  for (const auto& [bytes, name] : typed) {
    s.send(bytes);
    EXPECT_TRUE(s.wait_for_text("last key: " + name + " ", 5s)) << name << "\n" << s.screen().text();
  }
  // Bytes written outside the frame reach the terminal and disturb nothing.
  s.send("y");
  ASSERT_TRUE(s.wait_for_text("last key: y ", 5s));
  EXPECT_NE(s.process().output().find("\x1b]52;c;ZGVtbw==\x07"), std::string::npos);
  s.send(keys::Up);
  ASSERT_TRUE(s.wait_for_text("last key: Up ", 5s));
  EXPECT_TRUE(
      s.wait_until([](const Screen& sc) { return sc.cell(21, 0).bg == ScreenColor::indexed(8); }, 5s));
  EXPECT_EQ(s.screen().row_text(21).substr(0, 6), "29    ");
  s.resize(30, 100);
  EXPECT_TRUE(s.wait_for_text("size 100x30", 5s)) << s.screen().text();
  EXPECT_NE(s.screen().row_text(29).find("q:quit"), std::string::npos);
  s.send("q");
  expect_restored(s, "0");
}

TEST(TermHarness, EveryWayOutRestoresTheTerminal) {
  struct Case {
    const char* name;
    std::string key;  // sent to the demo; empty: the signal instead
    int signal;
    std::string status;   // the demo's exit status as the shell reports it
    std::string message;  // expected on the main screen afterwards
  };
  const Case cases[] = {
    {"quit", "q", 0, "0", "bye"},
    {"Ctrl+C", std::string(keys::CtrlC), 0, "0", "bye"},
    {"error", "e", 0, "1", "Error: the demo was asked to fail"},
    {"SIGTERM", "", SIGTERM, "143", ""},
    {"SIGINT", "", SIGINT, "130", ""},
    {"SIGHUP", "", SIGHUP, "129", ""},
    {"SIGQUIT", "", SIGQUIT, "131", ""},
    {"abort", "a", 0, "134", ""},
    {"uncaught exception", "t", 0, "134", "uncaught on purpose"},
#if defined(__SANITIZE_ADDRESS__)
    {"segfault", "s", 0, "1", "AddressSanitizer"},  // its report ends the run once the terminal is back
    {"stack overflow", "o", 0, "1", "stack-overflow"},
#else
    {"segfault", "s", 0, "139", ""},
    {"stack overflow", "o", 0, "139", ""},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenSession s(wrapped_demo(), demo_env(), 24, 80);
    pid_t pid = demo_pid(s);
    ASSERT_GT(pid, 0);
    if (c.key.empty()) {
      ::kill(pid, c.signal);
    } else {
      s.send(c.key);
    }
    expect_restored(s, c.status);
    if (!c.message.empty()) {
      EXPECT_NE(s.process().output().find(c.message), std::string::npos) << s.screen().text();
    }
  }
}

TEST(TermHarness, WithoutATerminalInitialisationFails) {
  auto r = run_process({TERM_DEMO_BIN}, demo_env(), {}, 10s);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("failed to initialize terminal", 0), 0u) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
