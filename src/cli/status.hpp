// `status`: one screen that says what state the program is in: which
// service it talks to and why, whether a token is stored and where, whether
// the service accepts it, what the cache holds, and whether a newer release
// is known. It only reports: nothing is stored, deleted or written.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "cli/command.hpp"

namespace tarrydex::cli {

struct StatusOptions {
  bool json = false;
};

Status run_status(const StatusOptions& options, Context& ctx);

// "Label:" in bold, then the value, one line each; every value starts in the
// same column, two blanks past the longest label's colon.
using LabelledLine = std::pair<std::string_view, std::string>;
std::string labelled_lines(const Output& out, std::span<const LabelledLine> lines);

inline const Command<StatusOptions> kStatusCommand{
    {.name = "status",
     .about = "Show the API URL, login, service, cache and release state",
     .after_help = "Asks the service once (GET /ideas) whether it accepts the stored token, and\n"
                   "changes nothing: a rejected token is reported, not deleted, and the token\n"
                   "itself is never shown. Exit status 0 when a token is stored and the service\n"
                   "accepts it, 1 otherwise.\n"
                   "\n"
                   "With --json, one object (what is not known is null):\n"
                   "  version                   the program's version\n"
                   "  api.url\n"
                   "  api.source                environment, file or default\n"
                   "  api.config_file           the file, when it gave the URL\n"
                   "  token.place               keyring, file, none or unreadable\n"
                   "  token.file, token.error\n"
                   "  service.state             accepted, rejected, offline, failed or not_asked\n"
                   "  service.account           the user id of the ideas listed\n"
                   "  service.error\n"
                   "  cache.path\n"
                   "  cache.state               present, none or unreadable\n"
                   "  cache.ideas, cache.last_sync, cache.error\n"
                   "  release.latest_known      the version `update` saw last\n"
                   "  release.update_available\n"
                   "  logged_in                 true exactly when the exit status is 0"},
    {
        json_flag(&StatusOptions::json),
    },
    run_status};

}  // namespace tarrydex::cli
