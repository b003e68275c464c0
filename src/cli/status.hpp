// `status`: one screen that says what state the program is in: which
// service it talks to and why, whether a token is stored and where, whether
// the service accepts it, what the cache holds, and whether a newer release
// is known. It only reports: nothing is stored, deleted or written.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.hpp"

namespace tarrydex::cli {

struct StatusOptions {
  bool json = false;
};

Status run_status(const StatusOptions& options, Context& ctx);

// The keys of `status --json` in their order, "object.member" for a member
// of an object; the help below lists them.
std::vector<std::string_view> status_json_keys();
// The text after the options in `status --help`, and in the manual page.
std::string_view status_after_help();

// "Label:" in bold, then the value, one line each; every value starts in the
// same column, two blanks past the longest label's colon.
using LabelledLine = std::pair<std::string_view, std::string>;
std::string labelled_lines(const Output& out, std::span<const LabelledLine> lines);

inline const Command<StatusOptions> kStatusCommand{
    {.name = "status",
     .about = "Show the API URL, login, service, cache and release state",
     .after_help = status_after_help()},
    {
        json_flag(&StatusOptions::json),
    },
    run_status};

}  // namespace tarrydex::cli
