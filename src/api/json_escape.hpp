// JSON string quoting shared by every writer of the program's JSON.
#pragma once

#include <string>
#include <string_view>

namespace tarrydex::json {

// Appends `s` as a JSON string literal: `"` and `\` escaped, the five short
// control escapes, other C0 bytes as \u00xx, everything else unchanged.
void append_quoted(std::string& out, std::string_view s);

std::string quoted(std::string_view s);

}  // namespace tarrydex::json
