#pragma once

#include <string_view>

namespace tarrydex {

// The program's version, shown by --version and compared by the updater.
inline constexpr std::string_view kVersion = "0.1.10";

}  // namespace tarrydex
