// The notice lines the idea commands print on standard error.
#pragma once

#include <string_view>

#include "core/output.hpp"

namespace tarrydex::cli {

// "!" in bold yellow, a blank, and `text` in yellow: "offline — showing
// cached data" and its sister for searches.
void offline_notice(const Output& out, std::string_view text);

inline constexpr std::string_view kShowingCached = "offline — showing cached data";
inline constexpr std::string_view kSearchingCached = "offline — searching cached data";

}  // namespace tarrydex::cli
