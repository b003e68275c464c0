// Per-user directories: the XDG configuration and cache homes and the home
// directory. Absent when the system cannot tell.
#pragma once

#include <filesystem>
#include <optional>

namespace tarrydex::dirs {

// $HOME when set and not empty, else the password database's entry.
std::optional<std::filesystem::path> home_dir();
// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::optional<std::filesystem::path> config_dir();
// $XDG_CACHE_HOME when it is an absolute path, else ~/.cache.
std::optional<std::filesystem::path> cache_dir();

}  // namespace tarrydex::dirs

namespace tarrydex {

// The user's directories as one value, read from the environment once, so
// that what works with them can be given other ones (tests).
struct Dirs {
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> config;  // the XDG configuration home
  std::optional<std::filesystem::path> cache;   // the XDG cache home

  static Dirs from_environment();
};

}  // namespace tarrydex
