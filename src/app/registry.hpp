// Every command of the program, in the order of the top-level help page.
// The parser, the help pages, the dispatcher, the completions and the
// manual page all loop over this list: a new command is its include and
// one entry here.
#pragma once

#include "app/application.hpp"
#include "app/completions.hpp"
#include "app/mcp_command.hpp"
#include "cli/command_set.hpp"
#include "cli/complete_ids.hpp"
#include "cli/done.hpp"
#include "cli/export.hpp"
#include "cli/list.hpp"
#include "cli/login.hpp"
#include "cli/search.hpp"
#include "cli/show.hpp"
#include "cli/status.hpp"
#include "cli/update.hpp"

namespace tarrydex::app {

// clang-format off
using Registry = cli::CommandSet<
    cli::kLoginCommand,
    cli::kLogoutCommand,
    cli::kListCommand,
    cli::kShowCommand,
    cli::kSearchCommand,
    cli::kDoneCommand,
    cli::kExportCommand,
    cli::kUpdateCommand,
    kTuiCommand,
    cli::kStatusCommand,
    kMcpCommand,
    kCompletionCommand,
    cli::kCompleteIdsCommand>;
// clang-format on

// A parsed command: the options of exactly one command of the registry.
using Commands = Registry::Parsed;

}  // namespace tarrydex::app
