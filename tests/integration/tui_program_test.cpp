// `tarrydex` in a pseudo-terminal against the reference service (or with no
// service at all), read back through a libvterm screen.
#include <gtest/gtest.h>
#include <signal.h>

#include "integration/tui_session.hpp"
#include "tui/views/banner.hpp"

namespace tarrydex::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 15s;

std::vector<Idea> two_cached_ideas() {
  return {sample_idea("cafe0001-0000-4000-8000-000000000001", "Cached first", "2025-01-01T00:00:00Z"),
          sample_idea("cafe0002-0000-4000-8000-000000000002", "Cached second", "2025-01-02T00:00:00Z")};
}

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
  EXPECT_FALSE(s.screen().alt_screen());
  EXPECT_TRUE(s.screen().find("Session expired. Logging in again..."));
  s.send(std::string(ReferenceService::kEmail) + "\r");
  ASSERT_TRUE(s.wait_for_text("Password: ", kWait));
  s.send(std::string(ReferenceService::kPassword) + "\r");
  ASSERT_TRUE(s.wait_for_text("Login successful! Run `tarrydex` to launch the TUI.", kWait))
      << s.screen().text();
  EXPECT_TRUE(s.screen().find("Logged in as Ada Example"));
  EXPECT_EQ(expect_restored(s), "0");
  EXPECT_NE(Sandbox::read_file(f.sandbox.config_dir() / ".token"), "revoked-token");
}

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

// A cache warning raised while the application owns the screen waits until
// the terminal is back: printed at once it would scroll the frame under the
// diff writer's feet.
TEST(TuiProgram, ACacheWarningWaitsUntilTheScreenIsGone) {
  TuiFixture f;
  f.write_token("some-token");
  f.seed_cache({});
  f.corrupt_cache_row();
  ScreenSession& s = f.launch();
  ASSERT_TRUE(s.wait_for_text("Failed to fetch ideas", kWait)) << s.screen().text();
  const std::string banner(tui::views::kBanner[0]);
  ASSERT_EQ(s.screen().row_text(0).substr(0, banner.size()), banner) << s.screen().text();

  s.send("r");
  ASSERT_TRUE(s.process().wait_for_output("Retrying...", kWait));
  // The retry's outcome, or the warning where it must not be.
  ASSERT_TRUE(s.wait_until(
      [](const Screen& sc) {
        return (sc.find("Failed to fetch ideas") && !sc.find("Retrying...")) || sc.find("warning:");
      },
      kWait));
  s.pump(300ms);
  EXPECT_EQ(s.screen().row_text(0).substr(0, banner.size()), banner) << s.screen().text();
  EXPECT_FALSE(s.screen().find("warning:")) << s.screen().text();

  s.send("q");
  EXPECT_EQ(expect_restored(s), "0");
  EXPECT_TRUE(s.screen().find("warning: skipped 1 corrupted cache entries")) << s.screen().text();
}

}  // namespace
}  // namespace tarrydex::testing
