/*
 * Resolves the per-user directories from the environment, with the home directory as the base of
 * both XDG fallbacks. Without a home, the configuration and cache directories are absent too,
 * unless their own variable holds an absolute path. Nothing is remembered between calls, so
 * `from_environment` may read the password file up to three times.
 */
#include "core/dirs.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace tarrydex::dirs {

std::optional<std::filesystem::path> home_in_passwd(std::string_view passwd, unsigned long uid) {
  while (!passwd.empty()) {
    const auto end = passwd.find('\n');
    std::string_view line = passwd.substr(0, end);
    // Advancing before the checks lets `continue` skip a bad line without looping forever.
    passwd = end == std::string_view::npos ? std::string_view() : passwd.substr(end + 1);
    // name:password:uid:gid:gecos:home:shell
    std::string_view fields[7];
    std::size_t count = 0;
    while (count < 7) {
      const auto colon = line.find(':');
      fields[count++] = line.substr(0, colon);
      if (colon == std::string_view::npos) break;
      line.remove_prefix(colon + 1);
    }
    // Six fields suffice, so a line that lacks the shell still counts.
    if (count < 6 || fields[2].empty() || fields[5].empty()) continue;
    unsigned long id = 0;
    const auto [at, err] = std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), id);
    // The whole field must be a number: "1000x" parses as 1000 but stops at the "x", so the line
    // is skipped.
    if (err != std::errc() || at != fields[2].data() + fields[2].size() || id != uid) continue;
    return std::filesystem::path(std::string(fields[5]));
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home);
  }
  std::ifstream file("/etc/passwd", std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return home_in_passwd(text.str(), ::getuid());
}

namespace {

std::optional<std::filesystem::path> xdg_dir(const char* var, const char* fallback) {
  if (const char* v = std::getenv(var); v != nullptr) {
    std::filesystem::path p(v);
    // An empty or relative value falls through to the home directory.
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
