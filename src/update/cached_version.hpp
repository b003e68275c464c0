// The remembered-version file: the latest published version, written after
// every successful check and never read back by the program (so no reader
// needs bounding).
#pragma once

#include <filesystem>
#include <string_view>

namespace tarrydex::update {

// `.cache/tarrydex-cli/latest_version` under `home`.
std::filesystem::path cached_version_path(const std::filesystem::path& home);

// Writes the version as the file's whole content, no line end, under the home
// directory (or "." when there is none), through a new owner-only file
// renamed into place. Failures are dropped.
void write_cached_version(std::string_view version);
void write_cached_version(const std::filesystem::path& home, std::string_view version);

}  // namespace tarrydex::update
