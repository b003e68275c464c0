// `done`: flips an idea's done state on the service.
#pragma once

#include <string>

#include "cli/command.hpp"

namespace tarrydex::cli {

struct DoneOptions {
  std::string uuid;
  bool json = false;
};

Status run_done(const DoneOptions& options, Context& ctx);

inline const Command<DoneOptions> kDoneCommand{
    {.name = "done", .about = "Toggle an idea's completion status"},
    {
        uuid(&DoneOptions::uuid, "Full UUID or prefix (first 6+ chars)"),
        json_flag(&DoneOptions::json),
    },
    run_done};

}  // namespace tarrydex::cli
