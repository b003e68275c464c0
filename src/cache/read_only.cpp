/*
 * Opens an existing cache database for reading and hands it over with one statement already
 * prepared. Preparing doubles as the test of whether the file can be read: when it fails for want
 * of write access, the database is opened again as immutable and prepared once more.
 * Cache::open_existing builds on this with a query over both tables, then keeps only the
 * connection.
 */
#include "cache/read_only.hpp"

#include <sys/stat.h>

#include <utility>

#include "cache/cache.hpp"

namespace tarrydex::cache {

Result<std::optional<ReadOnlyCache>> open_read_only(
    const std::filesystem::path& path, const std::function<Result<sqlite::Statement>(sqlite3*)>& prepare) {
  struct stat st {};
  // stat follows links, so a link to a regular file counts as a cache, while a path that cannot be
  // examined counts as none.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::optional<ReadOnlyCache>();
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  // Owned before rc is looked at: a failed open usually still yields a handle, which holds the
  // error text and must be closed.
  sqlite::Connection db(raw);
  if (rc != SQLITE_OK) return sqlite::last_error(db.get());
  auto stmt = prepare(db.get());
  // Opening does not read the file yet, so a log that cannot be set up first shows here.
  if (!stmt && sqlite::needs_write_access(db.get(), sqlite3_extended_errcode(db.get()))) {
    auto fixed = sqlite::open_immutable(path);
    if (!fixed) return std::move(fixed).error();
    db = std::move(fixed).value();
    stmt = prepare(db.get());
  }
  if (!stmt) return std::move(stmt).error();
  return std::optional<ReadOnlyCache>(ReadOnlyCache{std::move(db), std::move(stmt).value()});
}

std::optional<std::filesystem::path> Cache::file_path(
    const std::optional<std::filesystem::path>& cache_home) {
  if (!cache_home) return std::nullopt;
  return *cache_home / "tarrydex-cli" / "cache.db";
}

Result<std::optional<Cache>> Cache::open_existing(const std::optional<std::filesystem::path>& cache_home,
                                                  WarningSink warn) {
  const auto path = file_path(cache_home);
  if (!path) return Error("Could not determine cache directory");
  // Reading the first rows of both tables shows a file that is no database,
  // or one cut short, here rather than at the first question.
  auto opened = open_read_only(*path, [](sqlite3* db) {
    return sqlite::Statement::prepare(db,
                                      "SELECT (SELECT count(*) FROM meta), (SELECT uuid FROM ideas LIMIT 1)");
  });
  if (!opened) return std::move(opened).error();
  if (!*opened) return std::optional<Cache>();
  ReadOnlyCache& cache = **opened;
  // Without a FROM clause the query yields one row even over empty tables: a count of 0 and a NULL
  // uuid.
  if (const int rc = cache.first.step(); rc != SQLITE_ROW && rc != SQLITE_DONE) {
    return sqlite::last_error(cache.db.get());
  }
  // The statement left in `opened` is finalized on return, while the connection lives on in the
  // new Cache.
  return std::optional<Cache>(Cache(std::move(cache.db), std::move(warn)));
}

Result<std::size_t> Cache::idea_count() const {
  auto stmt = sqlite::Statement::prepare(db_.get(), "SELECT count(*) FROM ideas");
  if (!stmt) return std::move(stmt).error();
  // An empty table still gives a row holding 0, so no row means a failure.
  if (stmt->step() != SQLITE_ROW) return sqlite::last_error(db_.get());
  return static_cast<std::size_t>(stmt->column_int64(0));
}

}  // namespace tarrydex::cache
