// The hidden command behind the shells' completion of a UUID argument.
#pragma once

#include <cstdio>

#include "core/dirs.hpp"

namespace tarrydex::cli {

// Writes one line per cached idea, "uuid<TAB>title", open ideas first,
// newest first. Reads only the cache: no network, no prompt, nothing on
// standard error, and no output at all when there is no cache. Always
// succeeds: a completion that cannot help must stay quiet.
void print_completion_ids(const Dirs& dirs, std::FILE* out);

}  // namespace tarrydex::cli
