// The cache's files on disk: what the cache creates is the user's alone, and
// a database that SQLite cannot read is moved out of the way.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "core/result.hpp"

namespace tarrydex::cache {

// Creates the missing parents as usual and `dir` itself 0700; an existing
// directory is fine and keeps its mode. Errors are the operating system's.
Status make_private_dir(const std::filesystem::path& dir);

// Creates `path` empty and 0600 when it is missing; an existing file keeps
// its mode. Errors are the operating system's.
Status make_private_file(const std::filesystem::path& path);

// Which file a path names (device and inode), none when it names nothing.
using FileId = std::pair<dev_t, ino_t>;
std::optional<FileId> file_id(const std::filesystem::path& path);

// Renames the database to "<name>.corrupt" beside it, replacing an older
// one, and its -journal, -wal and -shm files with it; returns the new path.
Result<std::filesystem::path> move_aside(const std::filesystem::path& db);

}  // namespace tarrydex::cache
