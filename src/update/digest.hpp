// SHA-256 of a byte string, written as 64 lowercase hexadecimal digits.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarrydex::update {

Result<std::string> sha256_hex(std::string_view bytes);

// Whether two hex digests are the same, letters compared without regard to
// case: the same bytes, however a release record chose to write them.
bool same_digest(std::string_view expected, std::string_view actual);

}  // namespace tarrydex::update
