// The public root certificates (PEM) built into the program.
#pragma once

#include <string_view>

namespace tarrydex::net {

std::string_view builtin_root_certificates();

}  // namespace tarrydex::net
