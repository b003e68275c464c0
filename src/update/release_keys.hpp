// The public keys whose signature makes a downloaded release one this
// program installs. They are built in from a folder of PEM files when the
// program is configured (TARRYDEX_RELEASE_KEYS), never read at run time:
// whoever can change a file the program reads could then sign releases.
#pragma once

#include <span>
#include <string_view>

namespace tarrydex::update {

// Each a PEM "PUBLIC KEY" block, in the order of their file names.
std::span<const std::string_view> builtin_release_keys();

}  // namespace tarrydex::update
