/*
 * Turns store calls into SQL on a single SQLite connection and rebuilds accounts, sessions and
 * ideas from the rows. Each data method locks the mutex, prepares a Stmt, binds its values and
 * steps it, so results, error texts and row counts are read before another thread can use the
 * connection. The mutex is not recursive, so these methods must not call one another. Ability
 * lists are stored as space-separated text, and ideas as JSON bodies beside the few columns that
 * queries filter and sort on.
 */
#include "store.hpp"

#include <fmt/format.h>

#include <chrono>
#include <ctime>

#include "api/json_escape.hpp"

namespace tarrydex::service {
namespace {

// A prepared statement that finalises itself.
class Stmt {
 public:
  // If preparing fails, s_ stays null and step() reports SQLITE_ERROR, so callers need only check
  // the step result.
  Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool ok() const { return s_ != nullptr; }
  Stmt& bind(int i, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, which lets callers bind temporaries
    // such as the result of join_abilities. Parameters count from 1, whereas result columns count
    // from 0.
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& bind(int i, std::int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  int step() { return s_ ? sqlite3_step(s_) : SQLITE_ERROR; }
  std::string text(int col) const {
    const auto* p = sqlite3_column_text(s_, col);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(s_, col)))
             : std::string();
  }
  std::int64_t integer(int col) const { return sqlite3_column_int64(s_, col); }

 private:
  sqlite3_stmt* s_ = nullptr;
};

// The inverse of split_abilities. An ability must not contain a space, or it would come back as
// two.
std::string join_abilities(const std::vector<std::string>& abilities) {
  std::string out;
  for (const auto& a : abilities) out += (out.empty() ? "" : " ") + a;
  return out;
}

std::vector<std::string> split_abilities(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < s.size()) {
    auto end = s.find(' ', start);
    if (end == std::string::npos) end = s.size();
    // Skips empty pieces: "a  b" with two spaces yields "a", then an empty piece at index 2, then
    // "b", and gives just two abilities.
    if (end > start) out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Reads columns by position, so the SELECT lists in user_by_email and session must both begin with
// these seven in this order.
Account account_from(const Stmt& s) {
  Account a;
  a.id = s.integer(0);
  a.name = s.text(1);
  a.email = s.text(2);
  a.password_hash = s.text(3);
  a.abilities = split_abilities(s.text(4));
  a.email_verified = s.integer(5) != 0;
  a.created_at = s.text(6);
  return a;
}

constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS users(
  id INTEGER PRIMARY KEY, name TEXT NOT NULL, email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,
  abilities TEXT NOT NULL, email_verified INTEGER NOT NULL, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS tokens(
  digest TEXT PRIMARY KEY, user_id INTEGER NOT NULL, abilities TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS ideas(
  id INTEGER PRIMARY KEY, uuid TEXT NOT NULL UNIQUE, user_id INTEGER NOT NULL, created_at TEXT NOT NULL,
  deleted INTEGER NOT NULL, body TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS ideas_by_user ON ideas(user_id, created_at);
)";

}  // namespace

std::string now_timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1'000'000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  // Zero padding keeps the width fixed (42 microseconds becomes ".000042Z"), so comparing these
  // timestamps as text also orders them by time, as idea_texts needs.
  return fmt::format("{}.{:06}Z", buf, micros);
}

Store::Store(sqlite3* db) : db_(db), mutex_(std::make_unique<std::mutex>()) {}
// Clearing the source's handle keeps its destructor from closing the connection. The source also
// loses its mutex, so its data methods must not be called afterwards.
Store::Store(Store&& o) noexcept : db_(std::exchange(o.db_, nullptr)), mutex_(std::move(o.mutex_)) {}
Store& Store::operator=(Store&& o) noexcept {
  // After the swap, the connection this object held is closed when the other one is destroyed.
  std::swap(db_, o.db_);
  std::swap(mutex_, o.mutex_);
  return *this;
}
Store::~Store() {
  if (db_) sqlite3_close(db_);
}

Result<Store> Store::open(const std::string& path) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  Store store(db);  // closes db on every path
  if (rc != SQLITE_OK) return Error(fmt::format("cannot open database {}: {}", path, sqlite3_errstr(rc)));
  char* err = nullptr;
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, &err) != SQLITE_OK) {
    Error e(fmt::format("cannot create tables: {}", err ? err : "unknown error"));
    // SQLite allocated this message; it is released only after its text has been formatted into
    // the error.
    sqlite3_free(err);
    return e;
  }
  // A statement that meets another connection's lock on the file retries for up to 5000 ms before
  // failing as busy.
  sqlite3_busy_timeout(db, 5000);
  return store;
}

bool Store::empty() {
  std::lock_guard<std::mutex> lock(*mutex_);
  Stmt s(db_, "SELECT EXISTS(SELECT 1 FROM users)");
  // A failed query also gives false, so an unreadable store is not taken for a fresh one.
  return s.step() == SQLITE_ROW && s.integer(0) == 0;
}

Result<std::int64_t> Store::add_user(const Account& a) {
  std::lock_guard<std::mutex> lock(*mutex_);
  Stmt find(db_, "SELECT id FROM users WHERE email = ?");
  // The lookup and the insert share one lock, so two threads adding the same e-mail through this
  // store both get the same id.
  if (find.bind(1, a.email).step() == SQLITE_ROW) return find.integer(0);
  Stmt ins(db_,
           "INSERT INTO users(name, email, password_hash, abilities, email_verified, created_at) "
           "VALUES(?,?,?,?,?,?)");
  ins.bind(1, a.name).bind(2, a.email).bind(3, a.password_hash).bind(4, join_abilities(a.abilities));
  ins.bind(5, static_cast<std::int64_t>(a.email_verified)).bind(6, a.created_at);
  if (ins.step() != SQLITE_DONE) return Error(fmt::format("cannot add user: {}", sqlite3_errmsg(db_)));
  return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_));
}

std::optional<Account> Store::user_by_email(const std::string& email) {
  std::lock_guard<std::mutex> lock(*mutex_);
  Stmt s(db_,
         "SELECT id, name, email, password_hash, abilities, email_verified, created_at FROM users WHERE "
         "email = ?");
  if (s.bind(1, email).step() != SQLITE_ROW) return std::nullopt;
  return account_from(s);
}

Status Store::add_token(const std::string& digest, std::int64_t user_id,
                        const std::vector<std::string>& abilities) {
  std::lock_guard<std::mutex> lock(*mutex_);
  Stmt s(db_, "INSERT INTO tokens(digest, user_id, abilities, created_at) VALUES(?,?,?,?)");
  s.bind(1, digest).bind(2, user_id).bind(3, join_abilities(abilities)).bind(4, now_timestamp());
  if (s.step() != SQLITE_DONE) return Error(fmt::format("cannot store token: {}", sqlite3_errmsg(db_)));
  return {};
}

std::optional<Session> Store::session(const std::string& digest) {
  std::lock_guard<std::mutex> lock(*mutex_);
  Stmt s(db_,
         "SELECT u.id, u.name, u.email, u.password_hash, u.abilities, u.email_verified, u.created_at, "
         "t.abilities "
         "FROM tokens t JOIN users u ON u.id = t.user_id WHERE t.digest = ?");
  if (s.bind(1, digest).step() != SQLITE_ROW) return std::nullopt;
  // Columns 0 to 6 describe the user and column 7 holds the token's own abilities. The inner join
  // means that a token without a matching user row gives no session.
  return Session{account_from(s), split_abilities(s.text(7))};
}

bool Store::revoke(const std::string& digest) {
  std::lock_guard<std::mutex> lock(*mutex_);
  Stmt s(db_, "DELETE FROM tokens WHERE digest = ?");
  s.bind(1, digest).step();
  // An unknown digest deletes nothing, so the count is 0 and the result false.
  return sqlite3_changes(db_) > 0;
}

std::int64_t Store::next_idea_id() {
  std::lock_guard<std::mutex> lock(*mutex_);
  // Deleted ideas still count towards the maximum, and an empty table gives 1. The number is not
  // reserved: it stays the same until put_idea stores a row.
  Stmt s(db_, "SELECT COALESCE(MAX(id), 0) + 1 FROM ideas");
  return s.step() == SQLITE_ROW ? s.integer(0) : 1;
}

Status Store::put_idea(const Idea& idea) {
  std::lock_guard<std::mutex> lock(*mutex_);
  // On a known uuid the row keeps its id and user_id columns; only created_at, deleted and body
  // change. An id already used under a different uuid is not covered by this clause and fails as
  // an error.
  Stmt s(db_,
         "INSERT INTO ideas(id, uuid, user_id, created_at, deleted, body) VALUES(?,?,?,?,?,?) "
         "ON CONFLICT(uuid) DO UPDATE SET created_at = excluded.created_at, deleted = excluded.deleted, "
         "body = excluded.body");
  s.bind(1, idea.id()).bind(2, idea.uuid()).bind(3, idea.user_id()).bind(4, idea.created_at());
  s.bind(5, static_cast<std::int64_t>(idea.deleted_at().has_value())).bind(6, api::to_json_compact(idea));
  if (s.step() != SQLITE_DONE)
    return Error(fmt::format("cannot store idea {}: {}", idea.uuid(), sqlite3_errmsg(db_)));
  return {};
}

std::vector<std::string> Store::idea_texts(std::int64_t user_id) {
  std::lock_guard<std::mutex> lock(*mutex_);
  Stmt s(db_, "SELECT body FROM ideas WHERE user_id = ? AND deleted = 0 ORDER BY created_at DESC, id DESC");
  s.bind(1, user_id);
  std::vector<std::string> out;
  while (s.step() == SQLITE_ROW) out.push_back(s.text(0));
  return out;
}

Lookup Store::find_idea(std::int64_t user_id, const std::string& id, Idea& out) {
  std::lock_guard<std::mutex> lock(*mutex_);
  // Fetches at most two rows, with an exact match first. For "ab", the uuids "ab12" and "ab34"
  // both match with exact = 0, so the second row proves ambiguity; had one been "ab" itself, it
  // would win without a look at the second.
  Stmt s(db_,
         "SELECT body, lower(uuid) = lower(?2) AS exact FROM ideas WHERE user_id = ?1 AND deleted = 0 "
         "AND substr(lower(uuid), 1, length(?2)) = lower(?2) ORDER BY exact DESC LIMIT 2");
  s.bind(1, user_id).bind(2, id);
  // An empty id is a prefix of every uuid, so it is refused here.
  if (id.empty() || s.step() != SQLITE_ROW) return Lookup::None;
  // Both values must be read before the next step, which moves the statement to another row.
  const std::string first = s.text(0);
  const bool exact = s.integer(1) != 0;
  if (!exact && s.step() == SQLITE_ROW) return Lookup::Ambiguous;
  auto parsed = api::parse_idea(first);
  // A body that does not parse counts as not found; `out` is written only when the result is
  // Found.
  if (!parsed.ok()) return Lookup::None;
  out = std::move(parsed).value();
  return Lookup::Found;
}

}  // namespace tarrydex::service
