// The `update` command with the network limits given rather than the
// standard ones, so that a test can show what a silent peer does without
// waiting a minute for it. The command line always runs the standard ones
// (`run_update` in cli/commands.hpp).
#pragma once

#include "cli/options.hpp"
#include "context/context.hpp"
#include "core/result.hpp"
#include "update/release_server.hpp"

namespace tarrydex::cli {

Status run_update(const UpdateOptions& options, Context& ctx, const update::Limits& limits);

}  // namespace tarrydex::cli
