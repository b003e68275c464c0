// The remembered-version file: the latest published version, written after
// every successful check. `status` reads it back to tell whether a newer
// release is known without asking the network, so the reading trusts
// nothing about what sits at the path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "update/release.hpp"

namespace tarrydex::update {

// `.cache/tarrydex-cli/latest_version` under `home`.
std::filesystem::path cached_version_path(const std::filesystem::path& home);

// Writes the version as the file's whole content, no line end, under the home
// directory (or "." when there is none), through a new owner-only file
// renamed into place. Failures are dropped.
void write_cached_version(std::string_view version);
void write_cached_version(const std::filesystem::path& home, std::string_view version);

struct KnownVersion {
  std::string text;  // as the release check received it
  Version version;
};

// A version is a short line; the reader does not look past this many bytes.
inline constexpr std::size_t kMaxCachedVersionBytes = 256;

// The remembered version under `home`, or none when it is not known: no
// file, a symbolic link, anything but a regular file, a file larger than
// kMaxCachedVersionBytes, or content that is not exactly one version.
std::optional<KnownVersion> read_cached_version(const std::filesystem::path& home);

}  // namespace tarrydex::update
