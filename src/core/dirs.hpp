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
