// `done`: flips the done state of one idea or several on the service, or,
// with --state, makes each done (or open) and leaves those that are.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cli/filters.hpp"

namespace tarrydex::cli {

struct DoneOptions {
  std::vector<std::string> uuids{};
  bool json = false;
  // The state each idea is to have; none: each is flipped.
  std::optional<domain::IdeaFilter::State> state{};
};

Status run_done(const DoneOptions& options, Context& ctx);

inline const Command<DoneOptions> kDoneCommand{
    {.name = "done",
     .about = "Toggle an idea's completion status",
     .after_help = "Several ids are taken in turn: each failure is said on its own line, and the exit\n"
                   "status is 1 if any failed, once all were tried. With --state, each idea is read\n"
                   "first (GET /ideas/{uuid}) and toggled only when it is not already in that state."},
    {
        uuids(&DoneOptions::uuids, "Full UUID or prefix (first 6+ chars)"),
        json_flag(&DoneOptions::json),
        optional_choice(&DoneOptions::state, "--state", "STATE", kStateNames,
                        "Make each idea done (or open): toggle only those that are not"),
    },
    run_done};

}  // namespace tarrydex::cli
