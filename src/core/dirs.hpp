// Per-user directories: the XDG configuration and cache homes and the home
// directory. Absent when the system cannot tell.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarrydex::dirs {

// $HOME when set and not empty, else the home of this user's line in
// /etc/passwd. The file is read rather than asked through the C library,
// whose lookup loads the system's name-service modules at run time: a
// statically linked program must not, and the modules of another system
// may not even load.
std::optional<std::filesystem::path> home_dir();
// The home directory of `uid` in a text in the form of /etc/passwd, if it
// has a line there with a home.
std::optional<std::filesystem::path> home_in_passwd(std::string_view passwd, unsigned long uid);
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
