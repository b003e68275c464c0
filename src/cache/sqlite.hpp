// A thin RAII layer over the SQLite C API: an owned connection, an owned
// prepared statement, and SQLite's own error text as an Error.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarrydex::cache::sqlite {

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// The connection's most recent error message.
Error last_error(sqlite3* db);

// Runs one or more statements that take no parameters.
Status exec(sqlite3* db, const char* sql);

// Column 0 of the first row as text; none for no row, NULL or any failure.
std::optional<std::string> first_text(sqlite3* db, std::string_view sql);

// Whether a failure came from being unable to write beside the database
// (no write access, or no space left): a write-ahead-log database cannot
// even be read where its -wal and -shm files cannot be made. `db` gives the
// operating system's error behind an I/O error.
bool needs_write_access(sqlite3* db, int rc);
// Whether the last failure on `db` was for lack of space.
bool out_of_space(sqlite3* db, int rc);

// Opens `path` read-only as a file that nothing changes while it is open,
// which reads a write-ahead-log database without its -wal and -shm files.
// Only sound where no writer can be at work, as in a folder that nobody
// can create those files in.
Result<Connection> open_immutable(const std::filesystem::path& path);

class Statement {
 public:
  static Result<Statement> prepare(sqlite3* db, std::string_view sql);

  // Binds without copying: the text must stay alive until the next step.
  Status bind_text(int index, std::string_view text);
  Status bind_int64(int index, std::int64_t value);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return sqlite3_step(stmt_.get()); }
  // Makes the statement ready to run again; bindings are kept.
  void reset() { sqlite3_reset(stmt_.get()); }
  // The column as text, or none for SQL NULL or a failed conversion.
  std::optional<std::string_view> column_text(int col);
  std::int64_t column_int64(int col) { return sqlite3_column_int64(stmt_.get(), col); }

  sqlite3* db() const { return db_; }

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

}  // namespace tarrydex::cache::sqlite
