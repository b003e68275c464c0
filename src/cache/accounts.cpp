#include <fmt/format.h>

#include <utility>

#include "cache/cache.hpp"

namespace tarrydex::cache {
namespace {

// The accounts to keep arrive as one JSON array, so the statement stays
// one prepared text with one parameter however many there are. A row that
// is not JSON tells no account (and json_extract would fail on it), so it
// is not matched.
constexpr std::string_view kForgetIdeas =
    "DELETE FROM ideas WHERE CASE WHEN json_valid(data) THEN "
    "json_extract(data, '$.userId') NOT IN (SELECT value FROM json_each(?1)) END";
constexpr std::string_view kForgetSync = "DELETE FROM meta WHERE key = 'last_synced_at'";

}  // namespace

Result<std::size_t> Cache::forget_other_accounts(const std::vector<std::int64_t>& user_ids) {
  sqlite3* db = db_.get();
  const std::string keep = fmt::format("[{}]", fmt::join(user_ids, ","));
  if (auto st = sqlite::exec(db, "BEGIN IMMEDIATE"); !st) return std::move(st).error();
  // Both deletions or neither: a sync time left alone would date another
  // account's listing.
  auto run = [&]() -> Result<std::size_t> {
    auto ideas = sqlite::Statement::prepare(db, kForgetIdeas);
    if (!ideas) return std::move(ideas).error();
    if (auto st = ideas->bind_text(1, keep); !st) return std::move(st).error();
    if (ideas->step() != SQLITE_DONE) return sqlite::last_error(db);
    const auto removed = static_cast<std::size_t>(sqlite3_changes64(db));
    if (removed == 0) return removed;
    auto sync = sqlite::Statement::prepare(db, kForgetSync);
    if (!sync) return std::move(sync).error();
    if (sync->step() != SQLITE_DONE) return sqlite::last_error(db);
    return removed;
  };
  auto removed = run();
  if (removed) {
    if (auto st = sqlite::exec(db, "COMMIT"); !st) removed = std::move(st).error();
  }
  if (!removed && sqlite3_get_autocommit(db) == 0) (void)sqlite::exec(db, "ROLLBACK");
  return removed;
}

}  // namespace tarrydex::cache
