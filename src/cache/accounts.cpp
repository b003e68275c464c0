/*
 * Limits the cached ideas to a given set of accounts. The meta row 'accounts' records the claim
 * that the rows belong to that set, which lets forget_other_accounts return without reading them
 * when the same set is asked for again. The claim must fall once an idea of another account is
 * written, so the cache writer calls forget_remembered_accounts_unless inside its own transaction
 * before committing.
 */
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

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
constexpr std::string_view kRememberAccounts =
    "INSERT INTO meta (key, value) VALUES ('accounts', ?1) "
    "ON CONFLICT(key) DO UPDATE SET value = ?1";
constexpr std::string_view kRememberedAccounts = "SELECT value FROM meta WHERE key = 'accounts'";

}  // namespace

// Sorted and without duplicates, so that equal sets give equal text and can be compared as
// strings: 7, 3, 7 becomes [3,7], and no accounts become [].
std::string Cache::accounts_text(std::vector<std::int64_t> user_ids) {
  std::sort(user_ids.begin(), user_ids.end());
  user_ids.erase(std::unique(user_ids.begin(), user_ids.end()), user_ids.end());
  return fmt::format("[{}]", fmt::join(user_ids, ","));
}

// Reads back what accounts_text writes. For [3,7] the list is "3,7": the first comma is at 1 and
// gives 3, the next search finds none and takes the end, 3, which gives 7. The text [] is a valid
// empty set, unlike nullopt, which means there is no usable claim.
std::optional<std::vector<std::int64_t>> Cache::remembered_accounts(sqlite3* db) {
  const auto text = sqlite::first_text(db, kRememberedAccounts);
  if (!text || text->size() < 2 || text->front() != '[' || text->back() != ']') return std::nullopt;
  std::vector<std::int64_t> ids;
  const std::string_view list = std::string_view(*text).substr(1, text->size() - 2);
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(list.data() + at, list.data() + comma, id);
    // The number must fill the whole piece, so "3x", a space before a digit or a value too large
    // for 64 bits voids the claim.
    if (ec != std::errc() || end != list.data() + comma) return std::nullopt;
    ids.push_back(id);
    at = comma + 1;
  }
  return ids;
}

// With 3 and 7 remembered, writing ideas of 3 keeps the claim, while writing 3 and 9 deletes it,
// and the next forget_other_accounts goes through the rows again.
Status Cache::forget_remembered_accounts_unless(sqlite3* db, const std::vector<std::int64_t>& written) {
  if (written.empty()) return {};
  const auto known = remembered_accounts(db);
  if (!known) return {};
  const bool all_known = std::all_of(written.begin(), written.end(), [&](std::int64_t id) {
    return std::find(known->begin(), known->end(), id) != known->end();
  });
  if (all_known) return {};
  return sqlite::exec(db, "DELETE FROM meta WHERE key = 'accounts'");
}

// An empty list keeps no account: NOT IN over an empty set is true, so each row of valid JSON is
// deleted unless [] is already remembered.
Result<std::size_t> Cache::forget_other_accounts(const std::vector<std::int64_t>& user_ids) {
  sqlite3* db = db_.get();
  const std::string keep = accounts_text(user_ids);
  // Takes the write lock before the claim is read, so no other process can add rows between that
  // check and the deletion.
  if (auto st = sqlite::exec(db, "BEGIN IMMEDIATE"); !st) return std::move(st).error();
  // Both deletions or neither: a sync time left alone would date another
  // account's listing.
  auto run = [&]() -> Result<std::size_t> {
    // Every row is of these accounts already: no need to read them all.
    if (const auto known = remembered_accounts(db); known && accounts_text(*known) == keep) {
      return std::size_t{0};
    }
    auto remember = sqlite::Statement::prepare(db, kRememberAccounts);
    if (!remember) return std::move(remember).error();
    if (auto st = remember->bind_text(1, keep); !st) return std::move(st).error();
    if (remember->step() != SQLITE_DONE) return sqlite::last_error(db);
    auto ideas = sqlite::Statement::prepare(db, kForgetIdeas);
    if (!ideas) return std::move(ideas).error();
    if (auto st = ideas->bind_text(1, keep); !st) return std::move(st).error();
    if (ideas->step() != SQLITE_DONE) return sqlite::last_error(db);
    // Must be read before the next deletion, which would replace the count.
    const auto removed = static_cast<std::size_t>(sqlite3_changes64(db));
    // The listing is unchanged, so its sync time still holds; the new claim is committed all the
    // same.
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
  // SQLite may have ended the transaction itself after an error; autocommit is 0 only while one is
  // still open.
  if (!removed && sqlite3_get_autocommit(db) == 0) (void)sqlite::exec(db, "ROLLBACK");
  return removed;
}

}  // namespace tarrydex::cache
