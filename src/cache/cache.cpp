#include "cache/cache.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "api/json_writer.hpp"
#include "cache/files.hpp"
#include "cache/sync_age.hpp"
#include "core/dirs.hpp"

namespace tarrydex::cache {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS ideas ("
    " uuid TEXT PRIMARY KEY,"
    " data TEXT NOT NULL,"
    " fetched_at TEXT NOT NULL DEFAULT (datetime('now'))"
    " );"
    "CREATE TABLE IF NOT EXISTS meta ("
    " key TEXT PRIMARY KEY,"
    " value TEXT NOT NULL"
    " );";

// Every page a write changes is copied twice, into the log and at the
// checkpoint back into the file, by one system call each (two into the log).
// A listing rewrites every row, so larger pages mean far fewer calls for the
// same bytes: at 100,000 ideas 64 KiB pages took a filled-cache list from
// about 1.7 s to 1.0 s on a small virtual machine, where each call is dear.
// The smallest file grows from 20 KiB to 320 KiB.
constexpr const char* kNewFilePageSize = "PRAGMA page_size = 65536";

constexpr std::string_view kUpsert =
    "INSERT INTO ideas (uuid, data, fetched_at) VALUES (?1, ?2, datetime('now')) "
    "ON CONFLICT(uuid) DO UPDATE SET data = ?2, fetched_at = datetime('now')";
// The rows come in storage order and are put newest first once decoded
// (see newest_first): an ORDER BY on json_extract would parse every row's
// JSON a second time and, past a few thousand ideas, spill the whole table
// through a temporary file to sort it.
constexpr std::string_view kSelectAll = "SELECT data FROM ideas";
constexpr std::string_view kSearch = "SELECT data FROM ideas WHERE data LIKE ?1";
constexpr std::string_view kByPrefix = "SELECT data FROM ideas WHERE uuid LIKE ?1 || '%' LIMIT 1";
constexpr const char* kSetSynced =
    "INSERT INTO meta (key, value) VALUES ('last_synced_at', datetime('now')) "
    "ON CONFLICT(key) DO UPDATE SET value = datetime('now')";
constexpr std::string_view kLastSynced = "SELECT value FROM meta WHERE key = 'last_synced_at'";
constexpr std::string_view kNewestFetch = "SELECT MAX(fetched_at) FROM ideas";

// SQLite's verdict that the file is not a database, or a damaged one.
bool unreadable_code(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// The schema batch reads no more than the schema. The first read of each
// table's root shows a file cut short or overwritten beyond it, at the cost
// of a few pages.
constexpr std::string_view kProbe =
    "SELECT (SELECT typeof(data) FROM ideas LIMIT 1), (SELECT typeof(value) FROM meta LIMIT 1)";

// Why an attempt at the database failed, as far as the open cares.
enum class Failure {
  None,
  Unreadable,        // the file is no sound database
  NeedsWriteAccess,  // nothing may be created beside it
  Other,
};

Failure judge(sqlite3* db, int rc) {
  if (unreadable_code(rc)) return Failure::Unreadable;
  if (sqlite::needs_write_access(db, rc)) return Failure::NeedsWriteAccess;
  return Failure::Other;
}

// Makes sure of the tables and reads their first pages.
Status check_tables(sqlite3* db, Failure& why) {
  if (auto st = sqlite::exec(db, kSchema); !st) {
    why = judge(db, sqlite3_extended_errcode(db));
    return std::move(st).error().context("Failed to create cache tables");
  }
  // Any other failure of the probe (a lock held too long) is left for the
  // statements that follow, as it was before there was a probe.
  if (auto probe = sqlite::Statement::prepare(db, kProbe)) {
    if (unreadable_code(probe->step())) {
      why = Failure::Unreadable;
      return sqlite::last_error(db).context("Failed to open cache database");
    }
  }
  return {};
}

// One attempt at the database: open it (creating it when missing), make
// sure of its tables and read their first pages.
Result<sqlite::Connection> connect(const std::filesystem::path& path, Failure& why) {
  why = Failure::Other;
  if (auto st = make_private_file(path); !st) {
    return std::move(st).error().context("Failed to open cache database");
  }
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  sqlite::Connection db(raw);
  if (rc != SQLITE_OK) {
    why = judge(db.get(), rc);
    return sqlite::last_error(db.get()).context("Failed to open cache database");
  }
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), 5000);
  // Only a file still empty takes this; one that exists keeps its own.
  (void)sqlite::exec(db.get(), kNewFilePageSize);
  if (auto st = check_tables(db.get(), why); !st) return std::move(st).error();

  // The write-ahead log: rewriting the rows of a filled cache then appends
  // to the log instead of syncing a rollback journal each time the page
  // cache spills, and a write that lasts as long as a listing's transfer
  // never locks readers out. NORMAL syncs the log at checkpoints only: a
  // power cut may lose the last write, never the file; in the rollback
  // journal it could, so it is set only once the log is in use. A failure
  // (another process holding the file a moment, a read-only folder) leaves
  // the file in the mode it had.
  if (sqlite::first_text(db.get(), "PRAGMA journal_mode = WAL") == "wal") {
    (void)sqlite::exec(db.get(), "PRAGMA synchronous = NORMAL");
  }
  why = Failure::None;
  return db;
}

// The cache where nothing can be created beside it: read as it stands, and
// every write fails (and is dropped) as it did before the log was used.
Result<sqlite::Connection> connect_read_only(const std::filesystem::path& path) {
  auto db = sqlite::open_immutable(path);
  if (!db) return std::move(db).error().context("Failed to open cache database");
  Failure why = Failure::Other;
  if (auto st = check_tables(db->get(), why); !st) return std::move(st).error();
  return db;
}

// The page cache between writes: reads are one pass over the rows, and
// what it holds counts in a listing command's peak memory.
constexpr std::int64_t kReadCacheKiB = 512;
// During a write every upsert looks its uuid up at a random place in the
// primary key's index (about 50 bytes an idea), and a new idea changes the
// page it lands on. A page cache that grows with the ideas keeps much of
// that index at hand; at 512 KiB nearly every upsert rereads an index page
// and, for a new idea, writes one back out.
constexpr std::int64_t kWriteCacheBytesPerIdea = 96;
// How often a batch grows its page cache, in new ideas.
constexpr std::int64_t kResizeEvery = 1024;
// Left alone, the rows a batch rewrites fill the whole page cache with
// dirty pages before SQLite writes any out, and from then on every idea's
// index lookup finds its page evicted and reads it again: at 100,000 ideas
// four reads for every page written. Sending the dirty pages to the log
// every so many ideas (still inside the transaction: the log keeps them
// uncommitted) leaves the cache to the index. Only in the log: in the
// rollback journal each such write would sync the journal first.
constexpr std::int64_t kFlushEvery = 1024;

void set_cache_kib(sqlite3* db, std::int64_t kib) {
  // Only a tuning: a failure here changes nothing else.
  (void)sqlite::exec(db, fmt::format("PRAGMA cache_size = -{}", kib).c_str());
}

void size_cache_for(sqlite3* db, std::int64_t ideas) {
  set_cache_kib(db, std::max(kReadCacheKiB, ideas * kWriteCacheBytesPerIdea / 1024));
}

// Newest first by createdAt compared as bytes, as SQLite's BINARY collation
// would; ideas created at the same instant keep their storage order. The
// order is found over small keys and then applied in place, so the ideas
// themselves move once instead of through a merge buffer of their own size.
void newest_first(std::vector<Idea>& ideas) {
  struct Key {
    std::string_view created_at;
    std::size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(ideas.size());
  for (std::size_t i = 0; i < ideas.size(); ++i) keys.push_back({ideas[i].created_at(), i});
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    return a.created_at != b.created_at ? a.created_at > b.created_at : a.index < b.index;
  });
  // Position i takes the idea at keys[i].index; each cycle of that
  // permutation is walked once, and marked done by pointing it at itself.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].index == i) continue;
    Idea held = std::move(ideas[i]);
    std::size_t at = i;
    while (keys[at].index != i) {
      const std::size_t from = keys[at].index;
      ideas[at] = std::move(ideas[from]);
      keys[at].index = at;
      at = from;
    }
    ideas[at] = std::move(held);
    keys[at].index = at;
  }
}

}  // namespace

void warn_to_stderr(std::string_view line) { fmt::print(stderr, "{}\n", line); }

Result<Cache> Cache::open(WarningSink warn) { return open(dirs::cache_dir(), std::move(warn)); }

Result<Cache> Cache::open(const std::optional<std::filesystem::path>& base, WarningSink warn) {
  if (!warn) warn = warn_to_stderr;
  if (!base) return Error("Could not determine cache directory");
  const auto dir = *base / "tarrydex-cli";
  if (auto st = make_private_dir(dir); !st) return std::move(st).error();

  const auto path = dir / "cache.db";
  const auto judged = file_id(path);
  Failure why = Failure::None;
  auto db = connect(path, why);
  if (!db && why == Failure::Unreadable) {
    // Left in place, the damaged file would leave every later run without a
    // cache. Another process that found it damaged too may have replaced it
    // already; its fresh file is not moved again.
    if (file_id(path) == judged) {
      auto aside = move_aside(path);
      if (!aside) return std::move(db).error();
      warn(fmt::format("warning: the cache was unreadable and has been moved to {}; starting a fresh one",
                       aside->string()));
    }
    db = connect(path, why);
  }
  if (!db && why == Failure::NeedsWriteAccess) {
    if (auto read_only = connect_read_only(path)) db = std::move(read_only);
  }
  if (!db) return std::move(db).error();

  set_cache_kib(db->get(), kReadCacheKiB);
  return Cache(std::move(db).value(), std::move(warn));
}

Status Cache::upsert_ideas(const std::vector<Idea>& ideas) {
  auto writer = begin_upsert();
  if (!writer) return std::move(writer).error();
  for (const Idea& idea : ideas) {
    if (!writer->add(idea)) break;
  }
  return writer->commit();
}

Result<Cache::Writer> Cache::begin_upsert() {
  sqlite3* db = db_.get();
  // One transaction for the whole batch: a commit per idea costs a sync
  // each. IMMEDIATE takes the write lock up front, so a second writer
  // waits in the busy timeout instead of failing on a lock upgrade.
  if (auto st = sqlite::exec(db, "BEGIN IMMEDIATE"); !st) return std::move(st).error();
  auto stmt = sqlite::Statement::prepare(db, kUpsert);
  if (!stmt) {
    (void)sqlite::exec(db, "ROLLBACK");
    return std::move(stmt).error();
  }
  // Rows are never deleted, so the highest rowid counts them.
  const auto rows = sqlite::first_text(db, "SELECT max(rowid) FROM ideas");
  Writer writer(db, std::move(stmt).value(), rows ? std::strtoll(rows->c_str(), nullptr, 10) : 0);
  size_cache_for(db, writer.rows_);
  writer.sized_for_ = writer.rows_;
  writer.flushes_ = sqlite::first_text(db, "PRAGMA journal_mode") == "wal";
  return writer;
}

Cache::Writer::Writer(Writer&& other) noexcept
    : db_(other.db_),
      stmt_(std::move(other.stmt_)),
      failed_(std::move(other.failed_)),
      rows_(other.rows_),
      sized_for_(other.sized_for_),
      flushes_(other.flushes_),
      since_flush_(other.since_flush_),
      accounts_(std::move(other.accounts_)),
      open_(std::exchange(other.open_, false)) {}

Cache::Writer::~Writer() {
  if (!open_) return;
  stmt_.reset();
  if (sqlite3_get_autocommit(db_) == 0) (void)sqlite::exec(db_, "ROLLBACK");
  set_cache_kib(db_, kReadCacheKiB);
}

Status Cache::Writer::add(const Idea& idea) {
  if (!failed_) return failed_;
  const std::string json = api::to_json_compact(idea);
  Status st = stmt_->bind_text(1, idea.uuid());
  if (st) st = stmt_->bind_text(2, json);
  if (st && stmt_->step() != SQLITE_DONE) st = sqlite::last_error(db_);
  stmt_->reset();
  if (!st) {
    failed_ = st;
    return st;
  }
  // A new idea takes the next rowid (a known one keeps its own), and grows
  // the index: the page cache grows with it.
  if (std::find(accounts_.begin(), accounts_.end(), idea.user_id()) == accounts_.end()) {
    accounts_.push_back(idea.user_id());
  }
  rows_ = std::max(rows_, static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_)));
  if (rows_ >= sized_for_ + kResizeEvery) {
    size_cache_for(db_, rows_);
    sized_for_ = rows_;
  }
  if (flushes_ && ++since_flush_ >= kFlushEvery) {
    (void)sqlite3_db_cacheflush(db_);
    since_flush_ = 0;
  }
  return st;
}

Status Cache::Writer::commit() {
  open_ = false;
  // The statement is finalized first so that it does not hold the commit back.
  stmt_.reset();
  // On a failure the ideas before it are kept, as if each had committed on
  // its own. SQLite may already have rolled the transaction back (I/O
  // errors, a full disk); then there is nothing left to commit.
  Status done = failed_;
  if (sqlite3_get_autocommit(db_) == 0) {
    // A remembered claim that no longer holds goes with the rows that end
    // it, or neither is written.
    Status st = forget_remembered_accounts_unless(db_, accounts_);
    if (st) st = sqlite::exec(db_, "COMMIT");
    if (!st) {
      (void)sqlite::exec(db_, "ROLLBACK");
      if (failed_) done = st;
    }
  }
  set_cache_kib(db_, kReadCacheKiB);
  return done;
}

Result<std::vector<Idea>> Cache::read_ideas(sqlite::Statement& stmt, std::size_t expected, bool quiet) const {
  std::vector<Idea> ideas;
  // Growing by doubling would copy a hundred thousand ideas several times
  // over, into fresh pages each time.
  ideas.reserve(expected);
  std::size_t skipped = 0;
  // One reader for the whole walk: its parser buffers are reused by every row.
  api::RecordReader reader;
  for (;;) {
    const int rc = stmt.step();
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      // A damaged page ends the walk as a damaged row would be skipped; any
      // other failure (a pattern SQLite refuses, a lock held too long) is
      // no corruption and is reported as what it is.
      if (!unreadable_code(rc)) return sqlite::last_error(stmt.db()).context("Failed to read the cache");
      ++skipped;
      break;
    }
    auto text = stmt.column_text(0);
    if (!text) {
      ++skipped;
      continue;
    }
    auto idea = reader.idea(*text);
    if (!idea) {
      ++skipped;
      continue;
    }
    ideas.push_back(std::move(idea).value());
  }
  if (skipped != 0 && !quiet) warn_(fmt::format("warning: skipped {} corrupted cache entries", skipped));
  newest_first(ideas);
  return ideas;
}

Result<std::vector<Idea>> Cache::get_all_ideas(bool quiet) const {
  auto stmt = sqlite::Statement::prepare(db_.get(), kSelectAll);
  if (!stmt) return std::move(stmt).error();
  // The highest rowid bounds the number of rows; capped, since a damaged
  // file may claim any number.
  constexpr std::int64_t kMostReserved = 1 << 20;
  const auto rows = sqlite::first_text(db_.get(), "SELECT max(rowid) FROM ideas");
  const std::int64_t expected =
      rows ? std::clamp<std::int64_t>(std::strtoll(rows->c_str(), nullptr, 10), 0, kMostReserved) : 0;
  return read_ideas(*stmt, static_cast<std::size_t>(expected), quiet);
}

Result<std::vector<Idea>> Cache::search_ideas(const std::string& q) const {
  auto stmt = sqlite::Statement::prepare(db_.get(), kSearch);
  if (!stmt) return std::move(stmt).error();
  const std::string pattern = "%" + q + "%";
  if (auto st = stmt->bind_text(1, pattern); !st) return std::move(st).error();
  return read_ideas(*stmt, 0);
}

Result<std::optional<Idea>> Cache::get_idea(const std::string& prefix) const {
  auto stmt = sqlite::Statement::prepare(db_.get(), kByPrefix);
  if (!stmt) return std::move(stmt).error();
  if (auto st = stmt->bind_text(1, prefix); !st) return std::move(st).error();
  const int rc = stmt->step();
  if (rc == SQLITE_DONE) return std::optional<Idea>();
  if (rc != SQLITE_ROW) return sqlite::last_error(db_.get());
  auto text = stmt->column_text(0);
  if (!text) return sqlite::last_error(db_.get());
  auto idea = api::parse_idea(*text);
  if (!idea) return std::move(idea).error();
  return std::optional<Idea>(std::move(idea).value());
}

Status Cache::set_last_synced() { return sqlite::exec(db_.get(), kSetSynced); }

Status Cache::set_account(const Account& a) {
  std::string value;
  json::Writer(value, /*pretty=*/false)
      .begin_object()
      .key("id")
      .integer(a.id)
      .key("name")
      .text(a.name)
      .key("email")
      .text(a.email)
      .end_object();
  auto stmt = sqlite::Statement::prepare(
      db_.get(),
      "INSERT INTO meta (key, value) VALUES ('account', ?1) ON CONFLICT(key) DO UPDATE SET value = ?1");
  if (!stmt) return std::move(stmt).error();
  if (auto bound = stmt->bind_text(1, value); !bound) return bound;
  if (stmt->step() != SQLITE_DONE) return sqlite::last_error(db_.get());
  return {};
}

std::optional<Cache::Account> Cache::account() const {
  const auto text = sqlite::first_text(db_.get(), "SELECT value FROM meta WHERE key = 'account'");
  if (!text) return std::nullopt;
  // The same reader as a login's answer: {"id":…,"name":…,"email":…}.
  auto user = api::parse_account(*text);
  if (!user) return std::nullopt;
  return Account{user->id, user->name, user->email};
}

std::optional<std::string> Cache::last_synced_age_text() const {
  return last_synced_age_text(std::chrono::system_clock::now());
}

std::optional<std::string> Cache::last_synced_age_text(std::chrono::system_clock::time_point now) const {
  // A stored sync time wins even when it does not parse; only its absence
  // falls back to the newest write of an idea.
  auto stored = sqlite::first_text(db_.get(), kLastSynced);
  if (!stored) stored = sqlite::first_text(db_.get(), kNewestFetch);
  if (!stored) return std::nullopt;
  auto then = parse_sqlite_datetime(*stored);
  if (!then) return std::nullopt;
  return sync_age_text(std::chrono::floor<std::chrono::seconds>(now - *then));
}

}  // namespace tarrydex::cache
