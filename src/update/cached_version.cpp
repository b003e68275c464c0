#include "update/cached_version.hpp"

#include <system_error>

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

}  // namespace tarrydex::update
