// The cache read by those who must change nothing (the shells' completion,
// `status`): no file, folder or table is created, nothing is moved aside,
// and something other than a regular file at the path is no cache.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "cache/sqlite.hpp"
#include "core/result.hpp"

namespace tarrydex::cache {

struct ReadOnlyCache {
  sqlite::Connection db;
  // What `prepare` made on `db`, ready to step.
  sqlite::Statement first;
};

// Opens the database at `path` read-only and prepares its first statement
// with `prepare`. Where the write-ahead log's files cannot be made beside
// it, nobody writes the cache through them, so it is then read as it
// stands. None when no regular file is at the path: a read-only open of a
// FIFO would wait for a writer.
Result<std::optional<ReadOnlyCache>> open_read_only(
    const std::filesystem::path& path, const std::function<Result<sqlite::Statement>(sqlite3*)>& prepare);

}  // namespace tarrydex::cache
