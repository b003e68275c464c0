// The `update` command: check the latest release, remember its version,
// report, and install a newer one unless only a check was asked for.
#include "cli/update.hpp"

#include <fmt/format.h>

#include "core/output.hpp"
#include "core/text.hpp"
#include "core/version.hpp"
#include "update/cached_version.hpp"
#include "update/installer.hpp"
#include "update/release.hpp"
#include "update/replace.hpp"
#include "update/update_lock.hpp"

namespace tarrydex::cli {
namespace {

// A program the package manager installed is the package manager's to
// update; the check still says what is available.
Status refuse_package_install(const std::filesystem::path& program, const std::string& package) {
  // Both mentions of the package name pass through neutralize_controls, because the message is
  // meant for a terminal.
  return Error(
      fmt::format("{} was installed by the system's package manager (package {}); update it that way, "
                  "for example with `sudo apt update && sudo apt install --only-upgrade {}`",
                  program.string(), text::neutralize_controls(package), text::neutralize_controls(package)));
}

}  // namespace

Status run_update(const UpdateOptions& o, Context& ctx) { return run_update(o, ctx, UpdateHooks{}); }

Status run_update(const UpdateOptions& o, Context& ctx, const update::Limits& limits) {
  return run_update(o, ctx, UpdateHooks{.limits = limits});
}

Status run_update(const UpdateOptions& o, Context& ctx, const UpdateHooks& hooks) {
  namespace up = tarrydex::update;
  const Output& out = ctx.out;
  const up::ReleaseServer server{ctx.transport, ctx.base_url, hooks.limits};
  const bool check = o.check;
  const bool json = o.json;

  auto latest = up::fetch_latest_release(server);
  if (!latest) return std::move(latest).error();
  const std::string current(kVersion);
  auto offered = up::parse_version(latest->version);
  if (!offered) return std::move(offered).error().context("Failed to parse release info");
  auto running = up::parse_version(current);
  if (!running) return std::move(running).error();
  const bool available = up::is_newer(*offered, *running);
  up::write_cached_version(ctx.dirs.home.value_or(std::filesystem::path(".")), latest->version);

  if (json) {
    out.print(up::to_json({current, latest->version, available}) + "\n");
    return {};
  }
  if (!available) {
    out.print(fmt::format("Already up to date (v{}).\n", current));
    return {};
  }
  const std::string shown = text::neutralize_controls(latest->version);
  out.print(fmt::format("Update available: v{} → v{}\n", current, shown));
  auto platform = latest->platforms.find(std::string(up::kPlatform));
  if (check) {
    out.print("Run `tarrydex update` to install.\n");
    // Said beside the specified lines, not among them: the install would
    // refuse it, and the one who checks should not learn that only then.
    if (platform != latest->platforms.end() && !platform->second.signature) {
      out.print_err(fmt::format(
          "Note: the release record's entry for {} has no signature; `tarrydex update` will refuse it.\n",
          up::kPlatform));
    }
    return {};
  }

  if (platform == latest->platforms.end())
    return Error(fmt::format("No release available for {}", up::kPlatform));

  auto program = hooks.program_path ? hooks.program_path() : up::current_executable_path();
  if (!program) return std::move(program).error();
  auto owner = hooks.package_of ? hooks.package_of(*program) : up::dpkg_package_of(*program);
  if (!owner) return std::move(owner).error();
  if (*owner) return refuse_package_install(*program, **owner);
  // Held until the new executable is in place (or refused): no other
  // update of this directory starts, or clears files, meanwhile.
  auto lock = up::UpdateLock::acquire(*program);
  if (!lock) return std::move(lock).error();

  if (auto installed =
          up::download_and_replace(server, latest->version, platform->second, *program, *lock, out,
                                   {.faults = ctx.faults, .trial_limit = hooks.trial_limit});
      !installed) {
    return installed;
  }
  if (auto deleted = ctx.tokens.remove(); !deleted) return deleted;
  out.print(fmt::format("Updated to v{}. Please run `tarrydex login` to re-authenticate.\n", shown));
  return {};
}

}  // namespace tarrydex::cli
