// `status`: one screen that says what state the program is in: which
// service it talks to and why, whether a token is stored and where, whether
// the service accepts it, what the cache holds, and whether a newer release
// is known. It only reports: nothing is stored, deleted or written.
#pragma once

#include "cli/command.hpp"

namespace tarrydex::cli {

struct StatusOptions {
  bool json = false;
};

Status run_status(const StatusOptions& options, Context& ctx);

inline const Command<StatusOptions> kStatusCommand{
    {.name = "status",
     .about = "Show the API URL, login, service, cache and release state",
     .after_help =
         "It asks the service once (GET /ideas) whether it accepts the stored token, and changes nothing: "
         "a rejected token is reported, not deleted. The token itself is never shown. Exit status 0 when a "
         "token is stored and the service accepts it, 1 otherwise.\n"
         "With --json, one object: version; api {url, source (environment, file or default), config_file}; "
         "token {place (keyring, file, none or unreadable), file, error}; service {state (accepted, "
         "rejected, offline, failed or not_asked), account (the user id, or null), error}; cache {path, "
         "state (present, none or unreadable), ideas, last_sync, error}; release {latest_known, "
         "update_available (null when no version is known)}; logged_in. What is not known is null."},
    {
        json_flag(&StatusOptions::json),
    },
    run_status};

}  // namespace tarrydex::cli
