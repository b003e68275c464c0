// The notice lines the idea commands print on standard error.
#pragma once

#include <string>
#include <string_view>

#include "core/output.hpp"
#include "core/result.hpp"
#include "ideas/idea_source.hpp"

namespace tarrydex::cli {

// "!" in bold yellow, a blank, and `text` in yellow: "offline — showing
// cached data" and its sister for searches.
void offline_notice(const Output& out, std::string_view text);

// An error on one line: its message, then its causes, ": " between.
std::string one_line(const Error& e);

using ideas::kSearchingCached;
using ideas::kShowingCached;

}  // namespace tarrydex::cli
