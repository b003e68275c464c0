// SHA-256 of a byte string, written as 64 lowercase hexadecimal digits.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarrydex::update {

Result<std::string> sha256_hex(std::string_view bytes);

}  // namespace tarrydex::update
