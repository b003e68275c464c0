// The uuids and titles of the cached ideas, read for the shells' completion:
// without creating, changing or even locking for long anything, since a
// shell asks on every Tab.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tarrydex {

struct IdLabel {
  std::string uuid;
  std::string title;  // summaryTitle, else content, as stored
};

// Open ideas first, then done ones; each newest first. No cache (no cache
// home, no file) gives an empty list, not an error.
Result<std::vector<IdLabel>> cached_id_labels(const std::optional<std::filesystem::path>& cache_home);

}  // namespace tarrydex
