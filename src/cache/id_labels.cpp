#include "cache/id_labels.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "api/models.hpp"
#include "cache/cache.hpp"
#include "cache/read_only.hpp"
#include "cache/sqlite.hpp"
#include "core/text.hpp"

namespace tarrydex::cache {
namespace {

// Every row as stored; the members wanted are read here with the one JSON
// reader (kept from row to row) rather than extracted by SQLite, which is
// slower over 10,000 ideas and ends its statement at a row that is not JSON.
constexpr std::string_view kRows = "SELECT uuid, data FROM ideas";

// One row, its texts kept in a shared arena: a shell waits for this on every
// Tab, and memory touched for the first time is what costs most here.
struct Entry {
  std::uint32_t at = 0;  // uuid, then title, then createdAt, in the arena
  std::uint16_t uuid_len = 0;
  std::uint16_t title_len = 0;
  std::uint16_t created_len = 0;
  bool done = false;
};

std::uint16_t short_len(std::string_view s) {
  return static_cast<std::uint16_t>(std::min<std::size_t>(s.size(), 0xffff));
}

Result<sqlite::Statement> prepare_rows(sqlite3* db) {
  // A writer holding the file for a moment is waited for briefly; a shell
  // must not hang on a Tab.
  sqlite3_busy_timeout(db, 200);
  // Read once from start to end: a small page cache, reused page after page.
  (void)sqlite::exec(db, "PRAGMA cache_size = -256");
  return sqlite::Statement::prepare(db, kRows);
}

}  // namespace

Status each_cached_id_label(const std::optional<std::filesystem::path>& cache_home, std::size_t title_chars,
                            const std::function<void(std::string_view uuid, std::string_view title)>& each) {
  const auto path = Cache::file_path(cache_home);
  if (!path) return {};
  auto opened = open_read_only(*path, prepare_rows);
  if (!opened) return std::move(opened).error();
  if (!*opened) return {};
  sqlite3* db = (*opened)->db.get();
  sqlite::Statement* stmt = &(*opened)->first;

  std::string arena;
  std::vector<Entry> entries;
  api::RecordReader reader;
  for (;;) {
    const int step = stmt->step();
    if (step == SQLITE_DONE) break;
    if (step != SQLITE_ROW) return sqlite::last_error(db);
    auto uuid = stmt->column_text(0);
    auto data = stmt->column_text(1);
    if (!uuid || uuid->empty() || !data) continue;
    auto idea = reader.idea(*data);
    if (!idea) continue;  // a damaged row, as the listing skips it
    const auto summary = idea->summary_title();
    const std::string_view title = text::first_chars(summary ? *summary : idea->content(), title_chars);
    Entry e;
    e.at = static_cast<std::uint32_t>(arena.size());
    e.uuid_len = short_len(*uuid);
    e.title_len = short_len(title);
    e.created_len = short_len(idea->created_at());
    e.done = idea->is_done();
    arena.append(uuid->substr(0, e.uuid_len));
    arena.append(title.substr(0, e.title_len));
    arena.append(idea->created_at().substr(0, e.created_len));
    entries.push_back(e);
  }
  const auto created = [&](const Entry& e) {
    return std::string_view(arena).substr(e.at + e.uuid_len + e.title_len, e.created_len);
  };
  // Open ideas first, each group newest first (timestamps compare as text).
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (a.done != b.done) return !a.done;
    return created(a) > created(b);
  });
  for (const Entry& e : entries) {
    each(std::string_view(arena).substr(e.at, e.uuid_len),
         std::string_view(arena).substr(e.at + e.uuid_len, e.title_len));
  }
  return {};
}

}  // namespace tarrydex::cache
