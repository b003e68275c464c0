// `show`: one idea by uuid or prefix, as the readable page, the markdown
// document or JSON.
#pragma once

#include <string>

#include "cli/command.hpp"

namespace tarrydex::cli {

struct ShowOptions {
  std::string uuid;
  bool markdown = false;
  bool json = false;
};

Status run_show(const ShowOptions& options, Context& ctx);

inline const Command<ShowOptions> kShowCommand{
    {.name = "show", .about = "Show a single idea by UUID (or prefix)"},
    {
        uuid(&ShowOptions::uuid, "Full UUID or prefix (first 6+ chars)"),
        flag(&ShowOptions::markdown, "--markdown", "Output as agent-friendly markdown"),
        json_flag(&ShowOptions::json),
    },
    run_show};

}  // namespace tarrydex::cli
