/*
 * Gives cache tests a private cache home and a second way into the database. SetUp() points
 * XDG_CACHE_HOME into a new directory, which must happen before a test opens the cache; TearDown()
 * restores the variable and deletes the tree. The raw helpers open a short-lived SQLite connection
 * per call, so they see only committed data.
 */
#include "cache_fixture.hpp"

#include <fmt/core.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdlib>

namespace tarrydex::testing {

std::string mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return fmt::format("{:04o}", st.st_mode & 07777);
}

void CacheTest::SetUp() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarrydex-cache-XXXXXX").string();
  // mkdtemp() writes the final name over the X's, so root_ is taken from tmpl afterwards.
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  root_ = tmpl;
  if (const char* v = std::getenv("XDG_CACHE_HOME")) saved_home_ = v;
  ::setenv("XDG_CACHE_HOME", cache_home().c_str(), 1);
}

void CacheTest::TearDown() {
  if (saved_home_) {
    ::setenv("XDG_CACHE_HOME", saved_home_->c_str(), 1);
  } else {
    ::unsetenv("XDG_CACHE_HOME");
  }
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

cache::Cache CacheTest::open_cache() {
  auto cache = cache::Cache::open();
  if (!cache) {
    ADD_FAILURE() << "open failed: " << cache.error().message();
    std::abort();
  }
  return std::move(cache).value();
}

namespace {
struct Raw {
  sqlite3* db = nullptr;
  explicit Raw(const std::filesystem::path& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Waits up to five seconds for a lock the cache holds instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
  }
  ~Raw() { sqlite3_close(db); }
};
}  // namespace

void CacheTest::raw_exec(const std::string& sql) {
  Raw raw(db_path());
  char* msg = nullptr;
  EXPECT_EQ(sqlite3_exec(raw.db, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "") << "\n"
                                                                                  << sql;
  sqlite3_free(msg);
}

std::optional<std::string> CacheTest::raw_text(const std::string& sql) {
  Raw raw(db_path());
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(raw.db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
  std::optional<std::string> out;
  if (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL) {
    out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  // The text was copied above because finalizing frees it; finalizing comes before raw closes, as
  // sqlite3_close() refuses while a statement is open.
  sqlite3_finalize(stmt);
  return out;
}

}  // namespace tarrydex::testing
