// The uuids and titles of the cached ideas, read for the shells' completion:
// without changing anything (SQLite may leave the log's empty -wal and its
// -shm index beside the file), and touching little memory, since a shell
// asks on every Tab.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/result.hpp"

namespace tarrydex::cache {

// Calls `each` with every cached idea's uuid and the start of its title
// (summaryTitle, else content; at most `title_chars` characters), open
// ideas first, then done ones, each newest first. No cache (no cache home,
// no file) calls nothing and is not an error.
Status each_cached_id_label(const std::optional<std::filesystem::path>& cache_home, std::size_t title_chars,
                            const std::function<void(std::string_view uuid, std::string_view title)>& each);

}  // namespace tarrydex::cache
