/*
 * Runs the program in a pseudo-terminal under a sandboxed environment and reads back what it
 * leaves on the screen and in the raw output. The fixture's steps build up that environment, the
 * token file and the cache, so they come before launch, which hands the environment to a new
 * session. The free functions then inspect that session or its output.
 */
#include "integration/tui_session.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "cache/cache.hpp"
#include "cache/sqlite.hpp"

namespace tarrydex::testing {

using namespace std::chrono_literals;

TuiFixture::TuiFixture() {
  sandbox.env["TERM"] = "xterm-256color";
  sandbox.env.erase("DISPLAY");
  sandbox.env.erase("WAYLAND_DISPLAY");
}

ReferenceService& TuiFixture::start_service() {
  service.emplace();
  sandbox.env["TARRYDEX_API_URL"] = service->base_url();
  return *service;
}

// Needs start_service first, because the optional service is dereferenced unchecked. A failed
// ASSERT leaves only this function, not the calling test.
void TuiFixture::log_in() {
  const std::string token = service->token_for(ReferenceService::kEmail, ReferenceService::kPassword);
  ASSERT_FALSE(token.empty());
  write_token(token);
}

void TuiFixture::write_token(const std::string& token) {
  const auto path = sandbox.config_dir() / ".token";
  sandbox.write_file(path, token);
  ::chmod(path.c_str(), 0600);
}

void TuiFixture::seed_cache(const std::vector<Idea>& ideas) {
  ::setenv("XDG_CACHE_HOME", sandbox.env["XDG_CACHE_HOME"].c_str(), 1);
  auto cache = cache::Cache::open();
  ASSERT_TRUE(cache.ok()) << cache.error().report();
  ASSERT_TRUE(cache->upsert_ideas(ideas).ok());
}

void TuiFixture::corrupt_cache_row() {
  sqlite3* raw = nullptr;
  // sqlite3_open creates a missing file, so without a seeded table it is the insert that fails.
  ASSERT_EQ(sqlite3_open((sandbox.cache_dir() / "cache.db").c_str(), &raw), SQLITE_OK);
  cache::sqlite::Connection db(raw);
  ASSERT_TRUE(
      cache::sqlite::exec(db.get(), "INSERT INTO ideas (uuid, data) VALUES ('bad', 'not json')").ok());
}

ScreenSession& TuiFixture::launch(int rows, int cols) {
  // The path after the script becomes $0. The final sleep keeps the shell's process alive after
  // the program ends.
  session = std::make_unique<ScreenSession>(
      std::vector<std::string>{
          "/bin/sh", "-c",
          "echo \"before=$(stty -g)\"; \"$0\"; echo \"status=$?\"; echo \"after=$(stty -g)\"; exec sleep 60",
          TARRYDEX_BIN},
      sandbox.env, rows, cols);
  return *session;
}

std::string shell_field(const std::string& out, const std::string& name) {
  const std::string key = name + "=";
  std::size_t pos = out.find(key);
  if (pos == std::string::npos) return {};
  std::size_t start = pos + key.size();
  // For "status=0\r\n", start is 7 and the line end 8, giving "0"; without a line end, the rest is
  // returned.
  return out.substr(start, out.find_first_of("\r\n", start) - start);
}

std::string expect_restored(ScreenSession& s) {
  EXPECT_TRUE(s.wait_for_text("after=", 15s)) << s.screen().text();
  // The wait matches the bare key, so the settings after it may still be arriving.
  s.pump(100ms);
  const std::string& out = s.process().output();
  EXPECT_FALSE(shell_field(out, "before").empty());
  EXPECT_EQ(shell_field(out, "after"), shell_field(out, "before"));
  EXPECT_FALSE(s.screen().alt_screen());
  EXPECT_TRUE(s.screen().cursor_visible());
  return shell_field(out, "status");
}

int program_pid(ScreenSession& s) { return child_of(s.process().pid()); }

std::optional<std::string> highlighted_row(const Screen& screen) {
  for (int r = 0; r < screen.rows(); ++r) {
    if (screen.cell(r, 0).bg == ScreenColor::indexed(8)) return screen.row_text(r);
  }
  return std::nullopt;
}

std::size_t occurrences(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t pos = haystack.find(needle); pos != std::string::npos;
       pos = haystack.find(needle, pos + 1))
    ++n;
  return n;
}

Idea sample_idea(const std::string& uuid, const std::string& title, const std::string& created_at,
                 std::optional<std::string> completed_at) {
  Idea idea;
  idea.set_id(1);
  idea.set_uuid(uuid);
  idea.set_user_id(1);
  idea.set_content(title + " (content)");
  idea.set_summary_title(title);
  idea.set_created_at(created_at);
  idea.set_updated_at(created_at);
  idea.set_completed_at(std::move(completed_at));
  return idea;
}

}  // namespace tarrydex::testing
