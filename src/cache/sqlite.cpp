/*
 * Wraps SQLite handles in owners and turns its return codes into Status and Result values. Error
 * text belongs to the connection, so it has to be fetched before another call there replaces it. A
 * Statement is prepared, bound, stepped and then read by column, and its text passes in and out as
 * views. The two error tests tell a caller when open_immutable is worth trying.
 */
#include "cache/sqlite.hpp"

#include <cerrno>
#include <climits>
#include <string>

namespace tarrydex::cache::sqlite {

Error last_error(sqlite3* db) {
  const char* msg = db != nullptr ? sqlite3_errmsg(db) : nullptr;
  return Error(msg != nullptr ? msg : "out of memory");
}

Status exec(sqlite3* db, const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK) return {};
  // The text is taken before msg is freed. Statements ahead of the failing one have already run
  // and keep their effect.
  Error err(msg != nullptr ? msg : sqlite3_errmsg(db));
  sqlite3_free(msg);
  return err;
}

std::optional<std::string> first_text(sqlite3* db, std::string_view sql) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt || stmt->step() != SQLITE_ROW) return std::nullopt;
  auto text = stmt->column_text(0);
  if (!text) return std::nullopt;
  // Copied, because the view points into the statement, which ends with this function.
  return std::string(*text);
}

bool out_of_space(sqlite3* db, int rc) {
  // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE is 778, and 778 &
  // 0xff is 10, SQLITE_IOERR.
  const int primary = rc & 0xff;
  if (primary == SQLITE_FULL) return true;
  if (primary != SQLITE_IOERR || db == nullptr) return false;
  const int err = sqlite3_system_errno(db);
  return err == ENOSPC || err == EDQUOT;
}

bool needs_write_access(sqlite3* db, int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || out_of_space(db, rc);
}

Result<Connection> open_immutable(const std::filesystem::path& path) {
  // A URI file name, so every byte that URIs give a meaning is escaped.
  std::string uri = "file:";
  for (const char byte : path.string()) {
    // Unsigned, so that bytes above 0x7f give a table index from 0 to 15. A space (0x20) becomes
    // %20 and a question mark %3F, which would otherwise start the URI's parameters.
    const auto c = static_cast<unsigned char>(byte);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '.' || c == '-' || c == '_' || c == '~';
    if (plain) {
      uri += byte;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xf];
    }
  }
  uri += "?immutable=1";
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(uri.c_str(), &raw,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) return last_error(db.get());
  // From here step() may return extended codes, so a failure code needs masking before it is
  // compared with a primary one.
  sqlite3_extended_result_codes(db.get(), 1);
  return db;
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  // The length goes to SQLite as an int; a negative one would make it read on to a zero byte,
  // which a view need not have.
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) return Error("statement too long");
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return last_error(db);
  }
  return Statement(db, stmt);
}

Status Statement::bind_text(int index, std::string_view text) {
  // A null pointer would bind SQL NULL; an empty text must stay a text.
  const char* data = text.data() != nullptr ? text.data() : "";
  // Parameters count from 1, columns from 0.
  if (sqlite3_bind_text64(stmt_.get(), index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK) {
    return last_error(db_);
  }
  return {};
}

Status Statement::bind_int64(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_.get(), index, value) != SQLITE_OK) return last_error(db_);
  return {};
}

std::optional<std::string_view> Statement::column_text(int col) {
  const auto* text = sqlite3_column_text(stmt_.get(), col);
  if (text == nullptr) return std::nullopt;
  // Asked after the text, since fetching that may convert the value and change its length. The
  // view holds until the next step, reset or finalize.
  const int size = sqlite3_column_bytes(stmt_.get(), col);
  return std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

}  // namespace tarrydex::cache::sqlite
