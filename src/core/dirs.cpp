/*
 * Finds the per-user directories from the environment, with the password database as the last
 * resort for the home directory. The configuration and cache lookups share xdg_dir, which asks
 * home_dir only when the XDG variable gives no absolute path.
 */
#include "core/dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tarrydex::dirs {

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home);
  }
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system states no limit; 16 KiB is used then.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // A user without an entry still gives 0, with `found` left null, so both are tested. The strings
  // lie in `buf`, so the path copies them before it goes.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

namespace {

std::optional<std::filesystem::path> xdg_dir(const char* var, const char* fallback) {
  if (const char* v = std::getenv(var); v != nullptr) {
    std::filesystem::path p(v);
    if (p.is_absolute()) return p;
  }
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / fallback;
}

}  // namespace

std::optional<std::filesystem::path> config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }
std::optional<std::filesystem::path> cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

}  // namespace tarrydex::dirs

namespace tarrydex {

Dirs Dirs::from_environment() { return Dirs{dirs::home_dir(), dirs::config_dir(), dirs::cache_dir()}; }

}  // namespace tarrydex
