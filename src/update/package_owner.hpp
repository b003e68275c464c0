// Whether the system's package manager installed the running executable. A
// file a package owns is the package manager's to replace: replacing it
// behind dpkg's back would be undone, or broken, by the next upgrade, and
// would leave the package's record of the file wrong.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarrydex::update {

// The package (or the packages, comma-separated) that own a file, none when
// no package does, or an error when the package manager could not say.
using PackageLookup = std::function<Result<std::optional<std::string>>(const std::filesystem::path&)>;

// Asks `/usr/bin/dpkg-query -S` (a fixed argument list, no shell, a
// minimal environment). A system without dpkg owns nothing.
Result<std::optional<std::string>> dpkg_package_of(const std::filesystem::path& path);

// dpkg-query takes a pattern: the path with the characters its patterns
// give a meaning escaped, so that it matches only itself.
std::string dpkg_search_pattern(std::string_view path);

// The owner named by the line of dpkg-query's answer for exactly `path`;
// diversion lines and other paths do not count.
std::optional<std::string> owner_in_dpkg_answer(std::string_view answer, std::string_view path);

}  // namespace tarrydex::update
