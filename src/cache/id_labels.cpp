#include "cache/id_labels.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "api/models.hpp"
#include "cache/sqlite.hpp"

namespace tarrydex {
namespace {

// Every row as stored; the members wanted are read here with the one JSON
// reader (kept from row to row) rather than extracted by SQLite, which is
// slower over 10,000 ideas and ends its statement at a row that is not JSON.
constexpr std::string_view kRows = "SELECT uuid, data FROM ideas";

struct Row {
  IdLabel label;
  bool done = false;
  std::string created_at;
};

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
  auto stmt = sqlite::Statement::prepare(db.get(), kRows);
  if (!stmt) return std::move(stmt).error();
  std::vector<Row> rows;
  RecordReader reader;
  for (;;) {
    const int step = stmt->step();
    if (step == SQLITE_DONE) break;
    if (step != SQLITE_ROW) return sqlite::last_error(db.get());
    auto uuid = stmt->column_text(0);
    auto data = stmt->column_text(1);
    if (!uuid || uuid->empty() || !data) continue;
    auto idea = reader.idea(*data);
    if (!idea) continue;  // a damaged row, as the listing skips it
    const auto title = idea->summary_title();
    rows.push_back(Row{IdLabel{std::string(*uuid), std::string(title ? *title : idea->content())},
                       idea->is_done(), std::string(idea->created_at())});
  }
  // Open ideas first, each group newest first (timestamps compare as text).
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.done != b.done) return !a.done;
    return a.created_at > b.created_at;
  });
  labels.reserve(rows.size());
  for (Row& r : rows) labels.push_back(std::move(r.label));
  return labels;
}

}  // namespace tarrydex
