// The program's own small files (the configuration, the token file, an
// exported idea), read and written without trusting whatever sits at their
// paths: only a regular file of bounded size is read, a final symbolic link
// is never followed, a FIFO or device never blocks, and a write replaces
// the file whole.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarrydex::files {

// Whether a symbolic link at the path itself is read through. A file the
// program also writes (the token) refuses one; a file only the user writes
// (the configuration, often linked from a dotfiles folder) may follow one,
// as long as what it names is a regular file.
enum class FinalLink { Refuse, Follow };

// The file's bytes; none when nothing is at the path (its own metadata
// cannot be read). Anything but a regular file, or a file larger than
// `max_bytes`, is an error whose message is the cause alone, for the caller
// to put in context: "not a regular file", "not a regular file (a symbolic
// link)", "larger than N bytes", or the system's message.
Result<std::optional<std::string>> read_small_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                   FinalLink links = FinalLink::Refuse);

// Puts `bytes` at `path` as a new file readable and writable by the owner
// only: written to a temporary file beside it, flushed to disk, then renamed
// over whatever was there (a symbolic link is replaced, not written through).
// Creating or renaming fails with the system's message alone; writing or
// flushing fails with `write_failure` over it. No temporary file is left.
Status write_private_file(const std::filesystem::path& path, std::string_view bytes,
                          const std::string& write_failure);

// Puts `bytes` at `path` as a document the user asked for: written to a
// temporary file in the same directory and renamed over the old one, so a
// reader never sees half of it. Only a regular file at the path is
// replaced, keeping its permission bits; a new file gets the mode the
// umask allows. A symbolic link, a FIFO or a device there is refused with
// `refused` over the reason ("not a regular file", "not a regular file (a
// symbolic link)") and left as it is; a directory, and every failure to
// create, write or rename, is the system's message alone.
Status replace_regular_file(const std::filesystem::path& path, std::string_view bytes,
                            const std::string& refused);

}  // namespace tarrydex::files
