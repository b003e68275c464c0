#include "update/cached_version.hpp"

#include <system_error>
#include <utility>

#include "core/dirs.hpp"
#include "core/small_file.hpp"

namespace tarrydex::update {

std::filesystem::path cached_version_path(const std::filesystem::path& home) {
  return home / ".cache" / "tarrydex-cli" / "latest_version";
}

void write_cached_version(std::string_view version) {
  write_cached_version(dirs::home_dir().value_or(std::filesystem::path(".")), version);
}

void write_cached_version(const std::filesystem::path& home, std::string_view version) {
  const auto path = cached_version_path(home);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // Like the token file: a new file renamed into place, so a link there is
  // replaced rather than written through, and a FIFO there never blocks.
  (void)files::write_private_file(path, version, "Failed to write the remembered version");
}

std::optional<KnownVersion> read_cached_version(const std::filesystem::path& home) {
  // The file is only ever written through a new file renamed into place, so
  // a link there was put by someone else.
  auto content = files::read_small_file(cached_version_path(home), kMaxCachedVersionBytes);
  if (!content || !*content) return std::nullopt;
  auto version = parse_version(**content);
  if (!version) return std::nullopt;
  return KnownVersion{std::move(**content), std::move(version).value()};
}

}  // namespace tarrydex::update
