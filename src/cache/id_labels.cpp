#include "cache/id_labels.hpp"

#include <sys/stat.h>

#include "cache/sqlite.hpp"

namespace tarrydex {
namespace {

// A row whose JSON does not parse sorts last and is passed over by the
// caller (no uuid), like the listing skips it.
constexpr std::string_view kLabels =
    "SELECT uuid, CASE WHEN json_valid(data) THEN coalesce(json_extract(data, '$.summaryTitle'), "
    "json_extract(data, '$.content')) END "
    "FROM ideas "
    "ORDER BY CASE WHEN json_valid(data) THEN json_extract(data, '$.completedAt') IS NOT NULL ELSE 1 END, "
    "CASE WHEN json_valid(data) THEN json_extract(data, '$.createdAt') END DESC";

}  // namespace

Result<std::vector<IdLabel>> cached_id_labels(const std::optional<std::filesystem::path>& cache_home) {
  std::vector<IdLabel> labels;
  if (!cache_home) return labels;
  const auto path = *cache_home / "tarrydex-cli" / "cache.db";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return labels;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite::Connection db(raw);
  if (rc != SQLITE_OK) return sqlite::last_error(db.get());
  // A writer holding the file for a moment is waited for briefly; a shell
  // must not hang on a Tab.
  sqlite3_busy_timeout(db.get(), 200);
  auto stmt = sqlite::Statement::prepare(db.get(), kLabels);
  if (!stmt) return std::move(stmt).error();
  for (;;) {
    const int step = stmt->step();
    if (step == SQLITE_DONE) break;
    if (step != SQLITE_ROW) return sqlite::last_error(db.get());
    auto uuid = stmt->column_text(0);
    if (!uuid || uuid->empty()) continue;
    auto title = stmt->column_text(1);
    labels.push_back(IdLabel{std::string(*uuid), title ? std::string(*title) : std::string()});
  }
  return labels;
}

}  // namespace tarrydex
