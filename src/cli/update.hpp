// The `update` command, and what a test must be able to choose: the
// network limits (a silent peer in seconds rather than a minute), the
// executable to replace, how its package owner is looked up, and how long
// the new executable may take to start. The command line always runs the
// standard ones.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "cli/command.hpp"
#include "update/package_owner.hpp"
#include "update/release_server.hpp"
#include "update/trial_run.hpp"

namespace tarrydex::cli {

struct UpdateOptions {
  bool check = false;
  bool json = false;
};

Status run_update(const UpdateOptions& options, Context& ctx);

inline const Command<UpdateOptions> kUpdateCommand{
    {.name = "update", .about = "Check for updates and update the CLI"},
    {
        flag(&UpdateOptions::check, "--check", "Only check, don't install"),
        json_flag(&UpdateOptions::json),
    },
    run_update};

struct UpdateHooks {
  update::Limits limits = {};
  // The executable to replace: the running one's file when unset.
  std::function<Result<std::filesystem::path>()> program_path = {};
  // Which package owns it: dpkg's answer when unset.
  update::PackageLookup package_of = {};
  std::chrono::milliseconds trial_limit = update::kTrialLimit;
};

Status run_update(const UpdateOptions& options, Context& ctx, const update::Limits& limits);
Status run_update(const UpdateOptions& options, Context& ctx, const UpdateHooks& hooks);

}  // namespace tarrydex::cli
