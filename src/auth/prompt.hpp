// The login's two terminal prompts.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarrydex::auth {

// "{label}: " on standard error, then an edited line from the terminal;
// an empty line is not accepted. The text is returned as typed.
Result<std::string> prompt_line(std::string_view label);

// `prompt` on the controlling terminal, then one line read from it with echo
// off, without its line end. The caller wipes the result after use.
Result<std::string> prompt_password(std::string_view prompt);

}  // namespace tarrydex::auth
