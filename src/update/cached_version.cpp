#include "update/cached_version.hpp"

#include <fstream>
#include <system_error>

#include "core/dirs.hpp"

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
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (f) f.write(version.data(), static_cast<std::streamsize>(version.size()));
}

}  // namespace tarrydex::update
