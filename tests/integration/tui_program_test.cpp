// `tarrydex` in a pseudo-terminal against the reference service (or with no
// service at all), read back through a libvterm screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "integration/tui_session.hpp"

namespace tarrydex::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 15s;

std::vector<Idea> two_cached_ideas() {
  return {sample_idea("cafe0001-0000-4000-8000-000000000001", "Cached first", "2025-01-01T00:00:00Z"),
          sample_idea("cafe0002-0000-4000-8000-000000000002", "Cached second", "2025-01-02T00:00:00Z")};
}

TEST(TuiProgram, EmptyCacheAndNoServiceShowsTheFailureAndGuardsRetries) {
  TuiFixture f;
  f.write_token("some-token");
  ScreenSession& s = f.launch();
  ASSERT_TRUE(s.wait_for_text("Failed to fetch ideas", kWait)) << s.screen().text();
  EXPECT_FALSE(s.screen().find("OFFLINE"));
  EXPECT_TRUE(s.screen().find("│ Open (0) │ │ Done (0) │"));

  s.send("r");
  ASSERT_TRUE(s.process().wait_for_output("Retrying...", kWait));
  ASSERT_TRUE(s.wait_until(
      [](const Screen& sc) { return sc.find("Failed to fetch ideas") && !sc.find("Retrying..."); }, kWait));
  const std::size_t retries = occurrences(s.process().output(), "Retrying...");
  s.send("r");  // within 3 s of the last accepted retry: nothing
  s.pump(500ms);
  EXPECT_EQ(occurrences(s.process().output(), "Retrying..."), retries);
  std::this_thread::sleep_for(2600ms);
  s.send("r");
  EXPECT_TRUE(s.process().wait_for_output("Retrying...", kWait));
  s.pump(300ms);
  EXPECT_EQ(occurrences(s.process().output(), "Retrying..."), retries + 1);
  s.send("q");
  EXPECT_EQ(expect_restored(s), "0");
}

TEST(TuiProgram, CachedStartIsOfflineWithoutStatusAndAFailingRetrySaysStillOffline) {
  TuiFixture f;
  f.write_token("some-token");
  f.seed_cache(two_cached_ideas());
  ScreenSession& s = f.launch();
  ASSERT_TRUE(s.wait_for_text(" OFFLINE ", kWait)) << s.screen().text();
  EXPECT_TRUE(s.screen().find(" showing 2 cached ideas (last synced: just now)"));
  EXPECT_TRUE(s.screen().find("Press 'r' to retry · Check your network connection · 'l' to login"));
  EXPECT_TRUE(s.screen().find("r:retry  l:login  q:quit Last synced just now")) << s.screen().text();
  const auto badge = s.screen().find(" OFFLINE ");
  EXPECT_EQ(s.screen().cell(badge->first, badge->second + 1).bg, ScreenColor::indexed(3));

  // `d` does nothing offline, in the list and in the detail view.
  s.send("d");
  s.pump(300ms);
  EXPECT_TRUE(s.screen().find("Last synced just now"));
  EXPECT_TRUE(s.screen().find("│ Open (2) │ │ Done (0) │"));
  s.send("\r");
  ASSERT_TRUE(s.wait_for_text("Original Idea", kWait));
  s.send("d");
  s.pump(300ms);
  EXPECT_FALSE(s.screen().find("Marked as done"));
  s.send("q");
  ASSERT_TRUE(s.wait_for_text("Last synced just now", kWait));
  EXPECT_TRUE(s.screen().find("│ Open (2) │ │ Done (0) │"));

  s.send("r");
  ASSERT_TRUE(s.wait_for_text("Could not connect — still offline", kWait)) << s.screen().text();
  s.send("\x03");
  EXPECT_EQ(expect_restored(s), "0");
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
  ASSERT_TRUE(s.wait_for_text("Login successful! Run `tarrydex` to launch the TUI.", kWait)) << s.screen().text();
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

TEST(TuiProgram, ToggleTheLastOpenIdeaAndBack) {
  TuiFixture f;
  f.start_service();
  f.log_in();
  ScreenSession& s = f.launch();
  ASSERT_TRUE(s.wait_for_text("3 ideas loaded", kWait)) << s.screen().text();
  EXPECT_TRUE(s.screen().find("│ Open (2) │ │ Done (1) │"));
  s.send("j");  // the last open row
  ASSERT_TRUE(s.wait_until([](const Screen& sc) { return highlighted_row(sc).value_or("").find("Straßenfest-Blog") != std::string::npos; }, kWait));
  s.send("d");
  ASSERT_TRUE(s.wait_for_text("✓ Marked as done", kWait)) << s.screen().text();
  EXPECT_TRUE(s.screen().find("│ Open (1) │ │ Done (2) │"));
  // The open tab's selection is clamped to its one remaining row.
  EXPECT_NE(highlighted_row(s.screen()).value_or("").find("Rain barrel"), std::string::npos);

  s.send("2");
  ASSERT_TRUE(s.wait_for_text("──╰          ╯─╯          ╰", kWait));
  for (int i = 0; i < 3 && highlighted_row(s.screen()).value_or("").find("Straßenfest-Blog") == std::string::npos; ++i) {
    s.send("j");
    s.pump(300ms);
  }
  ASSERT_NE(highlighted_row(s.screen()).value_or("").find("Straßenfest-Blog"), std::string::npos) << s.screen().text();
  s.send("\r");
  ASSERT_TRUE(s.wait_for_text(" Straßenfest-Blog", kWait));
  s.send("d");  // from its detail view, which keeps showing it
  ASSERT_TRUE(s.wait_for_text("☐ Unmarked", kWait)) << s.screen().text();
  EXPECT_TRUE(s.screen().find(" Straßenfest-Blog"));
  s.send("\x1b");
  ASSERT_TRUE(s.wait_for_text("│ Open (2) │ │ Done (1) │", kWait)) << s.screen().text();
  s.send("q");
  EXPECT_EQ(expect_restored(s), "0");

  int completes = 0;
  for (const auto& r : f.service->requests()) completes += r.method == "POST" && r.path.find("/complete") != std::string::npos;
  EXPECT_EQ(completes, 2);
}

TEST(TuiProgram, SortCyclesFourTimesBackToSmart) {
  TuiFixture f;
  f.start_service();
  f.log_in();
  ScreenSession& s = f.launch();
  ASSERT_TRUE(s.wait_for_text("3 ideas loaded", kWait)) << s.screen().text();
  s.send("j");
  for (const char* name : {"PRIORITY", "NEWEST", "OLDEST", "SMART"}) {
    s.send("s");
    ASSERT_TRUE(s.wait_for_text(std::string("Sort: ") + name, kWait)) << s.screen().text();
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(s.screen().find("sorted by " + lower)) << name;
    auto first = s.screen().find("UUID");
    ASSERT_TRUE(first);
    EXPECT_EQ(s.screen().cell(first->first + 2, 0).bg, ScreenColor::indexed(8)) << "row 0 selected after " << name;
  }
  s.send("q");
  EXPECT_EQ(expect_restored(s), "0");
}

TEST(TuiProgram, SearchTypesQuitKeysEscKeepsAndOpeningAnOutsideResult) {
  TuiFixture f;
  ReferenceService& service = f.start_service();
  f.log_in();
  // The list fails once, so the cached idea is shown; the search then reaches
  // the service and finds an idea that is not in the list.
  f.seed_cache({sample_idea("cafe0001-0000-4000-8000-000000000001", "Cached only", "2025-01-01T00:00:00Z")});
  ServiceOverride fail;
  fail.method = "GET";
  fail.path = "/api/ideas";
  fail.status = 500;
  ASSERT_TRUE(service.override_next(fail));
  ScreenSession& s = f.launch();
  ASSERT_TRUE(s.wait_for_text(" OFFLINE ", kWait)) << s.screen().text();

  s.send("/");
  ASSERT_TRUE(s.wait_for_text("Type a search query and press Enter", kWait));
  s.send("q");
  ASSERT_TRUE(s.wait_for_text(" Search: q_", kWait));
  s.send(std::string(keys::Backspace) + "rain");
  ASSERT_TRUE(s.wait_for_text(" Search: rain_", kWait));
  EXPECT_TRUE(s.screen().find("Press Enter to search"));
  s.send("\x1b");
  ASSERT_TRUE(s.wait_for_text("sorted by", kWait));
  s.send("/");
  ASSERT_TRUE(s.wait_for_text("Type a search query and press Enter", kWait));
  EXPECT_TRUE(s.screen().find(" Search: _"));
  s.send("rain\r");
  ASSERT_TRUE(s.wait_for_text("Rain barrel", kWait)) << s.screen().text();
  EXPECT_TRUE(s.screen().find("UUID       Title"));
  s.send("\r");
  ASSERT_TRUE(s.wait_for_text("Refined Version", kWait)) << s.screen().text();
  EXPECT_TRUE(s.screen().find(" Rain barrel"));
  s.send("\x1b");
  ASSERT_TRUE(s.wait_for_text("│ Open (2) │", kWait)) << s.screen().text();
  auto header = s.screen().find("UUID");
  ASSERT_TRUE(header);
  EXPECT_NE(s.screen().row_text(header->first + 2).find("Rain barrel"), std::string::npos) << s.screen().text();

  s.send("/");
  ASSERT_TRUE(s.wait_for_text(" Search: _", kWait));
  s.send("x");
  s.send(std::string(keys::CtrlC));  // quits even where characters are typed
  EXPECT_EQ(expect_restored(s), "0");
}

TEST(TuiProgram, DetailScrollsPastTheEndAndUpStopsAtZero) {
  TuiFixture f;
  f.start_service();
  f.log_in();
  ScreenSession& s = f.launch(24, 100);
  ASSERT_TRUE(s.wait_for_text("3 ideas loaded", kWait));
  s.send("\r");
  ASSERT_TRUE(s.wait_for_text("Original Idea", kWait));
  std::string downs;
  for (int i = 0; i < 60; ++i) downs += "j";
  s.send(downs);
  // 60 lines down is past the end of the body: every body row is blank.
  ASSERT_TRUE(s.wait_until([](const Screen& sc) {
    for (int r = 3; r < 23; ++r) {
      if (sc.row_text(r).find_first_not_of(' ') != std::string::npos) return false;
    }
    return true;
  }, kWait)) << s.screen().text();
  EXPECT_TRUE(s.screen().find(" Rain barrel"));
  EXPECT_TRUE(s.screen().find(" Esc:back  j/k:scroll"));
  std::string ups;
  for (int i = 0; i < 80; ++i) ups += "k";
  s.send(ups);
  ASSERT_TRUE(s.wait_until([](const Screen& sc) {
    auto pos = sc.find("Original Idea");
    return pos && pos->first == 3;
  }, kWait)) << s.screen().text();
  s.send("qq");
  EXPECT_EQ(expect_restored(s), "0");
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

TEST(TuiProgram, SigtermRestoresTheTerminal) {
  TuiFixture f;
  f.write_token("some-token");
  ScreenSession& s = f.launch();
  ASSERT_TRUE(s.wait_for_text("Failed to fetch ideas", kWait));
  const int pid = program_pid(s);
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(expect_restored(s), "143");
}

}  // namespace
}  // namespace tarrydex::testing
