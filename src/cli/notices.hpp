// The notice lines the idea commands print on standard error.
#pragma once

#include <string>
#include <string_view>

#include "core/output.hpp"
#include "core/result.hpp"

namespace tarrydex::cli {

// "!" in bold yellow, a blank, and `text` in yellow: "offline — showing
// cached data" and its sister for searches.
void offline_notice(const Output& out, std::string_view text);

// An error on one line: its message, then its causes, ": " between.
std::string one_line(const Error& e);

inline constexpr std::string_view kShowingCached = "offline — showing cached data";
inline constexpr std::string_view kSearchingCached = "offline — searching cached data";

}  // namespace tarrydex::cli
