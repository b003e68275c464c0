#include <algorithm>
#include <cstdint>
#include <utility>

#include "cache/cache.hpp"

namespace tarrydex::cache {
namespace {

// The window count sees every match before LIMIT cuts them, so one pass
// gives both the first few and how many there are.
constexpr std::string_view kUuidsWithPrefix =
    "SELECT uuid, data, COUNT(*) OVER () FROM ideas WHERE uuid LIKE ?1 ESCAPE '\\' ORDER BY uuid LIMIT ?2";

// LIKE folds ASCII case as wanted; its wildcards are escaped so that "%"
// and "_" stand for themselves.
std::string literal_prefix_pattern(std::string_view prefix) {
  std::string pattern;
  pattern.reserve(prefix.size() + 1);
  for (char c : prefix) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

}  // namespace

Result<Cache::PrefixMatches> Cache::ideas_with_prefix(std::string_view prefix, std::size_t keep) const {
  PrefixMatches matches;
  // Every uuid begins with the empty text: taken as a match it would pick
  // an idea the user never named.
  if (prefix.empty()) return matches;
  auto stmt = sqlite::Statement::prepare(db_.get(), kUuidsWithPrefix);
  if (!stmt) return std::move(stmt).error();
  const std::string pattern = literal_prefix_pattern(prefix);
  if (auto st = stmt->bind_text(1, pattern); !st) return std::move(st).error();
  // At least one row, which carries the count.
  const std::size_t limit = std::clamp<std::size_t>(keep, 1, INT32_MAX);
  if (auto st = stmt->bind_int64(2, static_cast<std::int64_t>(limit)); !st) return std::move(st).error();
  for (;;) {
    const int rc = stmt->step();
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return sqlite::last_error(db_.get());
    auto uuid = stmt->column_text(0);
    auto data = stmt->column_text(1);
    if (!uuid) return sqlite::last_error(db_.get());
    matches.total = static_cast<std::size_t>(stmt->column_int64(2));
    Result<Idea> idea = data ? api::parse_idea(*data) : Result<Idea>(sqlite::last_error(db_.get()));
    matches.first.push_back({std::string(*uuid), std::move(idea)});
  }
  return matches;
}

Result<std::optional<std::string>> Cache::unique_uuid_with_prefix(std::string_view prefix) const {
  auto matches = ideas_with_prefix(prefix, 1);
  if (!matches) return std::move(matches).error();
  if (matches->total != 1) return std::optional<std::string>();
  return std::optional<std::string>(std::move(matches->first.front().uuid));
}

}  // namespace tarrydex::cache
