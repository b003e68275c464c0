// The hidden command behind the shells' completion of a UUID argument.
#pragma once

#include <cstdio>

#include "cli/command.hpp"
#include "core/dirs.hpp"

namespace tarrydex::cli {

// Writes one line per cached idea, "uuid<TAB>title", open ideas first,
// newest first. Reads only the cache: no network, no prompt, nothing on
// standard error, and no output at all when there is no cache. Always
// succeeds: a completion that cannot help must stay quiet.
void print_completion_ids(const Dirs& dirs, std::FILE* out);

struct CompleteIdsOptions {};

Status run_complete_ids(const CompleteIdsOptions& options, Context& ctx);

inline const Command<CompleteIdsOptions> kCompleteIdsCommand{
    {.name = "__complete-ids", .about = "The cached ideas' uuids and titles, for the shells", .hidden = true},
    {},
    run_complete_ids};

}  // namespace tarrydex::cli
