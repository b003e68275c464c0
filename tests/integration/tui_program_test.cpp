// `tarrydex` in a pseudo-terminal against the reference service (or with no
// service at all), read back through a libvterm screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <functional>
#include <thread>

#include "integration/tui_session.hpp"
#include "tui/views/banner.hpp"

namespace tarrydex::testing {
namespace {

using namespace std::chrono_literals;

// An upper bound on each wait, not a pause: the waits end as soon as their condition holds, so a
// generous value costs time only when a test fails.
constexpr auto kWait = 15s;

std::vector<Idea> two_cached_ideas() {
  return {sample_idea("cafe0001-0000-4000-8000-000000000001", "Cached first", "2025-01-01T00:00:00Z"),
          sample_idea("cafe0002-0000-4000-8000-000000000002", "Cached second", "2025-01-02T00:00:00Z")};
}

// Follows one rejected token through the whole recovery. The first fetch shows the expired banner,
// `r` tries again with the same token and is told to log in, and `l` gives up the full-screen view
// for ordinary prompts. Login is then the program's last act, so it exits with 0 instead of
// returning to the list.
TEST(TuiProgram, UnauthorizedRetryThenLoginInThePlainTerminal) {
  TuiFixture f;
  f.start_service();
  f.write_token("revoked-token");
  f.seed_cache(two_cached_ideas());
  ScreenSession& s = f.launch();
  ASSERT_TRUE(s.wait_for_text(" SESSION EXPIRED ", kWait)) << s.screen().text();
  EXPECT_TRUE(s.screen().find("Press 'l' to login · 'r' to retry"));
  s.send("r");
  ASSERT_TRUE(s.wait_for_text("Re-login required — run 'tarrydex login'", kWait)) << s.screen().text();

  s.send("l");
  ASSERT_TRUE(s.wait_for_text("Email: ", kWait)) << s.screen().text();
  // The prompts belong on the main screen; asked on the alternate screen, they would vanish when
  // it is left.
  EXPECT_FALSE(s.screen().alt_screen());
  EXPECT_TRUE(s.screen().find("Session expired. Logging in again..."));
  s.send(std::string(ReferenceService::kEmail) + "\r");
  ASSERT_TRUE(s.wait_for_text("Password: ", kWait));
  s.send(std::string(ReferenceService::kPassword) + "\r");
  ASSERT_TRUE(s.wait_for_text("Login successful! Run `tarrydex` to launch the TUI.", kWait))
      << s.screen().text();
  EXPECT_TRUE(s.screen().find("Logged in as Ada Example"));
  EXPECT_EQ(expect_restored(s), "0");
  // Shows only that the login replaced the stored token, not which token took its place.
  EXPECT_NE(Sandbox::read_file(f.sandbox.config_dir() / ".token"), "revoked-token");
}

// Once `l` has closed the full-screen view there is nothing to go back to, so a wrong password
// becomes the exit status of the whole program, 1.
TEST(TuiProgram, AFailedLoginAfterLeavingEndsWithItsErrorAndARestoredTerminal) {
  TuiFixture f;
  f.start_service();
  f.write_token("revoked-token");
  f.seed_cache(two_cached_ideas());
  ScreenSession& s = f.launch();
  ASSERT_TRUE(s.wait_for_text(" SESSION EXPIRED ", kWait)) << s.screen().text();
  s.send("l");
  ASSERT_TRUE(s.wait_for_text("Email: ", kWait));
  s.send(std::string(ReferenceService::kEmail) + "\r");
  ASSERT_TRUE(s.wait_for_text("Password: ", kWait));
  s.send("wrong password\r");
  ASSERT_TRUE(s.wait_for_text("Error: ", kWait)) << s.screen().text();
  EXPECT_EQ(expect_restored(s), "1");
}

// Unlike a login started with `l`, this one carries on into the full-screen view. No cache was
// seeded, so the three ideas can only have come from the service.
TEST(TuiProgram, NoTokenAsksForALoginFirst) {
  TuiFixture f;
  f.start_service();
  ScreenSession& s = f.launch();
  ASSERT_TRUE(s.wait_for_text("Not logged in. Please log in first.", kWait)) << s.screen().text();
  ASSERT_TRUE(s.wait_for_text("Email: ", kWait));
  s.send(std::string(ReferenceService::kEmail) + "\r");
  ASSERT_TRUE(s.wait_for_text("Password: ", kWait));
  s.send(std::string(ReferenceService::kPassword) + "\r");
  ASSERT_TRUE(s.wait_for_text("3 ideas loaded", kWait)) << s.screen().text();
  EXPECT_TRUE(s.screen().alt_screen());
  s.send("q");
  EXPECT_EQ(expect_restored(s), "0");
}

TEST(TuiProgram, SignalsRestoreTheTerminal) {
  struct Case {
    int signal;
    std::string status;
  };
  const Case cases[] = {
    {SIGTERM, "143"},
    {SIGHUP, "129"},
    {SIGQUIT, "131"},
    {SIGPIPE, "141"},
    {SIGUSR1, "138"},
    {SIGUSR2, "140"},
    {SIGALRM, "142"},
    {SIGXCPU, "152"},
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer reports the fault itself and exits 1
    {SIGSEGV, "139"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    TuiFixture f;
    f.write_token("some-token");
    ScreenSession& s = f.launch();
    ASSERT_TRUE(s.wait_for_text("Failed to fetch ideas", kWait));
    const int pid = program_pid(s);
    ASSERT_GT(pid, 0);
    ::kill(pid, c.signal);
    EXPECT_EQ(expect_restored(s), c.status);
  }
}

// The local-mode flags of the pty, from its snapshot "iflag:oflag:cflag:lflag:...".
unsigned long local_flags(const std::string& snapshot) {
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) at = snapshot.find(':', at) + 1;
  return std::stoul(snapshot.substr(at, snapshot.find(':', at) - at), nullptr, 16);
}

// In an interactive shell, as a user runs it: Control-Z, or a stop sent
// from outside (SIGTSTP, which the program sees, and SIGSTOP, which it
// cannot), gives the shell a main screen with the cursor shown; `fg`
// brings back raw mode, the alternate screen and the whole frame, and the
// keys work again.
TEST(TuiProgram, AStopAndFgGiveTheTerminalBackAndDrawTheWholeFrameAgain) {
  TuiFixture f;
  f.start_service();
  f.log_in();
  auto shell = start_shell(f.sandbox.env, 30, 120);
  ScreenSession& s = *shell;
  s.send(std::string(TARRYDEX_BIN) + "\r");
  ASSERT_TRUE(s.wait_for_text("3 ideas loaded", kWait)) << s.screen().text();
  const int pid = child_of(s.process().pid());
  ASSERT_GT(pid, 0);
  const auto raw = [&] {
    const unsigned long lflag = local_flags(s.process().termios_snapshot());
    return (lflag & (ECHO | ICANON | ISIG)) == 0;
  };
  ASSERT_TRUE(raw());

  struct Case {
    const char* name;
    std::function<void()> stop;
    bool restores;  // the program saw the stop and gave the terminal back first
  };
  const Case cases[] = {
      {"Control-Z", [&] { s.send(keys::CtrlZ); }, true},
      {"SIGTSTP", [&] { ::kill(pid, SIGTSTP); }, true},
      {"SIGSTOP", [&] { ::kill(pid, SIGSTOP); }, false},
  };
  std::size_t round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++round;
    c.stop();
    ASSERT_TRUE(s.wait_until([&](const Screen&) { return process_state(pid) == 'T'; }, kWait));
    ASSERT_TRUE(s.wait_until(
        [&](const Screen&) { return occurrences(s.process().output(), "Stopped") == round; }, kWait));
    if (c.restores) {
      ASSERT_TRUE(s.wait_until([](const Screen& screen) { return !screen.alt_screen(); }, kWait));
      EXPECT_TRUE(s.screen().cursor_visible());
      EXPECT_TRUE(s.screen().find("Stopped")) << s.screen().text();
    }
    s.send("fg\r");
    ASSERT_TRUE(s.wait_until(
        [&](const Screen& screen) {
          return screen.alt_screen() && !screen.cursor_visible() && screen.find("3 ideas loaded") &&
                 screen.find("Open (2)") && !screen.find("Stopped") && !screen.find("fg");
        },
        kWait))
        << s.screen().text();
    EXPECT_TRUE(raw());
    const auto before = highlighted_row(s.screen());
    s.send("j");
    ASSERT_TRUE(s.wait_until([&](const Screen& screen) { return highlighted_row(screen) != before; }, kWait))
        << s.screen().text();
    s.send("k");
    ASSERT_TRUE(s.wait_until([&](const Screen& screen) { return highlighted_row(screen) == before; }, kWait));
  }
  s.send("q");
  ASSERT_TRUE(s.wait_until([](const Screen& screen) { return !screen.alt_screen(); }, kWait));
  EXPECT_TRUE(s.screen().cursor_visible());
  EXPECT_TRUE(s.wait_until([&](const Screen&) { return process_state(pid) == '?'; }, kWait));
}

// A cache warning raised while the application owns the screen waits until
// the terminal is back: printed at once it would scroll the frame under the
// diff writer's feet.
TEST(TuiProgram, ACacheWarningWaitsUntilTheScreenIsGone) {
  TuiFixture f;
  f.write_token("some-token");
  // Seeding with nothing still creates the database, which the bad row inserted next needs.
  f.seed_cache({});
  f.corrupt_cache_row();
  ScreenSession& s = f.launch();
  ASSERT_TRUE(s.wait_for_text("Failed to fetch ideas", kWait)) << s.screen().text();
  // The banner's first line on row 0 is the probe: a single line of scrolling would move it off
  // that row.
  const std::string banner(tui::views::kBanner[0]);
  ASSERT_EQ(s.screen().row_text(0).substr(0, banner.size()), banner) << s.screen().text();

  s.send("r");
  // Looks in the raw output because the message may be overdrawn before a look at the screen could
  // catch it.
  ASSERT_TRUE(s.process().wait_for_output("Retrying...", kWait));
  // The retry's outcome, or the warning where it must not be.
  ASSERT_TRUE(s.wait_until(
      [](const Screen& sc) {
        // The failure text alone could be left from the first load, so the retry message must be
        // gone too. Accepting the warning ends the wait at once in the bad case and leaves the
        // checks below to report it.
        return (sc.find("Failed to fetch ideas") && !sc.find("Retrying...")) || sc.find("warning:");
      },
      kWait));
  // The checks that follow are for something absent, so late output gets time to arrive first.
  s.pump(300ms);
  EXPECT_EQ(s.screen().row_text(0).substr(0, banner.size()), banner) << s.screen().text();
  EXPECT_FALSE(s.screen().find("warning:")) << s.screen().text();

  s.send("q");
  EXPECT_EQ(expect_restored(s), "0");
  EXPECT_TRUE(s.screen().find("warning: skipped 1 corrupted cache entries")) << s.screen().text();
}

// A GET of the idea list that the service holds for 30 seconds.
ServiceOverride stalled_list() {
  // The delay is twice kWait, so no test can pass by sitting the stall out. The body is a valid
  // empty list, which keeps the delay the only thing wrong with the answer.
  ServiceOverride stall;
  stall.path = "/api/ideas";
  stall.status = 200;
  stall.body = R"({"data":[]})";
  stall.content_type = "application/json";
  stall.delay_ms = 30000;
  return stall;
}

// The service's handler sleeps out its 30 seconds and would hold up the
// service's stop for five: end it now, by its pid.
void end_stalled(ReferenceService& service) {
  ::kill(service.pid(), SIGKILL);
  service.stop();
}

// Waits until the service has seen `n` requests for the idea list.
bool list_requests_reach(ReferenceService& service, std::size_t n) {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() < deadline) {
    std::size_t seen = 0;
    // Each comparison adds 0 or 1. The count covers every request the service has recorded, so a
    // caller must include earlier loads in `n`.
    for (const ServiceRequest& r : service.requests()) seen += r.method == "GET" && r.path == "/api/ideas";
    if (seen >= n) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(TuiProgram, QWhileTheServiceStallsEndsTheProgramWithinASecond) {
  TuiFixture f;
  ReferenceService& service = f.start_service();
  f.log_in();
  // Set before the launch so that the program's very first list request is the one held back.
  ASSERT_TRUE(service.override_next(stalled_list()));
  ScreenSession& s = f.launch();
  ASSERT_TRUE(s.wait_for_text("Loading…", kWait)) << s.screen().text();
  EXPECT_TRUE(s.screen().find(std::string(tui::views::kBanner[1])));
  // Without this, `q` could arrive before the request was under way and the test would not
  // exercise a stall.
  ASSERT_TRUE(list_requests_reach(service, 1));
  const auto sent = std::chrono::steady_clock::now();
  s.send("q");
  // The shell prints this only after the program has exited, so the measured second covers the
  // whole shutdown and not just the key press.
  ASSERT_TRUE(s.process().wait_for_output("status=", kWait));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
  EXPECT_EQ(expect_restored(s), "0");
  end_stalled(service);
}

TEST(TuiProgram, EscDuringAStalledRefreshShowsTheCacheOffline) {
  TuiFixture f;
  ReferenceService& service = f.start_service();
  f.log_in();
  ScreenSession& s = f.launch();
  ASSERT_TRUE(s.wait_for_text("3 ideas loaded", kWait)) << s.screen().text();
  // Set only after the first load has finished, so that it catches the refresh and the cache
  // already holds three ideas to fall back on.
  ASSERT_TRUE(service.override_next(stalled_list()));
  s.send("r");
  ASSERT_TRUE(s.wait_for_text("Retrying...", kWait));
  // Two requests: the initial load and the stalled refresh.
  ASSERT_TRUE(list_requests_reach(service, 2));
  const auto sent = std::chrono::steady_clock::now();
  s.send(keys::Esc);
  ASSERT_TRUE(s.wait_for_text("Cancelled — showing cached data", kWait)) << s.screen().text();
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
  EXPECT_TRUE(s.screen().find(" OFFLINE  showing 3 cached ideas")) << s.screen().text();
  EXPECT_TRUE(s.screen().find("Rain barrel"));
  s.send("q");
  EXPECT_EQ(expect_restored(s), "0");
  end_stalled(service);
}

// NO_COLOR: not a colour on any cell, bold kept, the selected row (and the
// rest of what only a background marked) in reverse video; CLICOLOR_FORCE
// brings the colours back.
TEST(TuiProgram, NoColorDrawsWithoutColoursUnlessColourIsForced) {
  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "NO_COLOR=1 CLICOLOR_FORCE=1" : "NO_COLOR=1");
    TuiFixture f;
    f.start_service();
    f.log_in();
    f.sandbox.env["NO_COLOR"] = "1";
    if (forced) f.sandbox.env["CLICOLOR_FORCE"] = "1";
    ScreenSession& s = f.launch();
    ASSERT_TRUE(s.wait_for_text("3 ideas loaded", kWait)) << s.screen().text();
    const Screen& screen = s.screen();
    int coloured = 0;
    for (int r = 0; r < screen.rows(); ++r) {
      for (int c = 0; c < screen.cols(); ++c) {
        const ScreenCell cell = screen.cell(r, c);
        // Counts a cell once if either its foreground or its background differs from the
        // terminal's default.
        coloured += cell.fg != ScreenColor{} || cell.bg != ScreenColor{};
      }
    }
    const auto header = screen.find("UUID");
    ASSERT_TRUE(header);
    // One row lies between the column titles and the first idea, so a header on row 5 puts the
    // selected idea on row 7.
    const int selected = header->first + 2;
    EXPECT_NE(screen.row_text(selected).find("Rain barrel"), std::string::npos) << screen.text();
    EXPECT_TRUE(screen.cell(1, 1).bold) << "the banner";
    if (forced) {
      EXPECT_GT(coloured, 0);
      // With colour forced, the selection is marked by its background, and reverse video must not
      // be used as well.
      EXPECT_EQ(highlighted_row(screen), screen.row_text(selected));
      EXPECT_FALSE(screen.cell(selected, 0).reverse);
    } else {
      EXPECT_EQ(coloured, 0) << screen.text();
      // Checked across the full width, since the bar has to cover blank cells as well as text.
      for (int c = 0; c < screen.cols(); ++c) EXPECT_TRUE(screen.cell(selected, c).reverse) << c;
      EXPECT_TRUE(screen.cell(selected, 0).bold);
      // The neighbouring row must stay plain, or reverse video would not tell the selection apart.
      EXPECT_FALSE(screen.cell(selected + 1, 0).reverse);
    }
    s.send("q");
    EXPECT_EQ(expect_restored(s), "0");
  }
}

// An SGR mouse report of a left press and its release at a screen cell
// (row and column from 0), as a terminal sends them.
std::string left_click(int row, int col) {
  const std::string at = std::to_string(col + 1) + ";" + std::to_string(row + 1);
  return "\x1b[<0;" + at + "M\x1b[<0;" + at + "m";
}

// On 80 columns, as a user with a small terminal meets it: the terminal is
// asked for mouse reports with the alternate screen and told to stop on the
// way out; a status is shown whole beside as much key help as leaves room;
// a double click opens an idea; on a wider screen the
// footer names ?; a search the service fails says so; NO_MOUSE and the end
// by a signal leave the mouse as it was.
TEST(TuiProgram, TheMouseTheStatusOnEightyColumnsAndTheHelpHint) {
  const std::string mouse_on = "\x1b[?1000h\x1b[?1006h";
  const std::string mouse_off = "\x1b[?1006l\x1b[?1000l";
  TuiFixture f;
  ReferenceService& service = f.start_service();
  f.log_in();
  ScreenSession& s = f.launch(30, 80);
  ASSERT_TRUE(s.wait_for_text("ideas loaded", kWait)) << s.screen().text();
  EXPECT_NE(s.process().output().find(mouse_on), std::string::npos);
  const std::string footer = s.screen().row_text(29);
  const std::string status = footer.substr(footer.rfind(' ', footer.find("ideas loaded") - 2) + 1);
  EXPECT_TRUE(footer.starts_with(" Tab:tabs")) << footer;
  EXPECT_NE(footer.find(status), std::string::npos);
  EXPECT_EQ(footer.find("q:quit"), std::string::npos) << "the key help gave way: " << footer;

  // A double click on the second row opens its idea.
  const auto header = s.screen().find("UUID");
  ASSERT_TRUE(header);
  const int second = header->first + 3;
  const std::string row = s.screen().row_text(second);
  const std::string title = row.substr(11, row.find("  ", 11) - 11);
  s.send(left_click(second, 20) + left_click(second, 20));
  ASSERT_TRUE(s.wait_until(
      [&](const Screen& screen) { return screen.row_text(0).starts_with(" " + title + " "); }, kWait))
      << title << "\n"
      << s.screen().text();
  s.send(keys::Esc);
  ASSERT_TRUE(s.wait_for_text("sorted by", kWait));

  // Wider, without a status: the footer names ?.
  s.send("\t\t");
  s.resize(30, 120);
  ASSERT_TRUE(s.wait_until(
      [](const Screen& screen) { return screen.row_text(29).find("?:help") != std::string::npos; }, kWait))
      << s.screen().text();

  // The service fails a search: the search view says why.
  ServiceOverride down;
  down.path = "/api/ideas/search";
  down.status = 503;
  down.body = "maintenance";
  ASSERT_TRUE(service.override_next(down));
  s.send("/");
  s.send("tool");
  s.send("\r");
  ASSERT_TRUE(s.wait_for_text("Cannot reach the service", kWait)) << s.screen().text();
  s.send(keys::Esc);
  ASSERT_TRUE(s.wait_for_text("sorted by", kWait));
  s.send("q");
  EXPECT_EQ(expect_restored(s), "0");
  EXPECT_NE(s.process().output().rfind(mouse_off), std::string::npos);

  // Asked not to, it never turns the mouse on; ended by a signal, it turns
  // it off again.
  for (const bool no_mouse : {true, false}) {
    SCOPED_TRACE(no_mouse ? "NO_MOUSE=1" : "SIGTERM");
    TuiFixture g;
    g.write_token("some-token");
    if (no_mouse) g.sandbox.env["NO_MOUSE"] = "1";
    ScreenSession& t = g.launch(30, 80);
    ASSERT_TRUE(t.wait_for_text("Failed to fetch ideas", kWait));
    if (no_mouse) {
      EXPECT_EQ(t.process().output().find(mouse_on), std::string::npos);
      t.send("q");
      EXPECT_EQ(expect_restored(t), "0");
    } else {
      ::kill(program_pid(t), SIGTERM);
      EXPECT_EQ(expect_restored(t), "143");
      EXPECT_NE(t.process().output().rfind(mouse_off), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tarrydex::testing
