// The `update` command: check the latest release, remember its version,
// report, and install a newer one unless only a check was asked for.
#include "cli/update.hpp"

#include <fmt/format.h>

#include "cli/commands.hpp"
#include "core/output.hpp"
#include "core/text.hpp"
#include "core/version.hpp"
#include "update/cached_version.hpp"
#include "update/installer.hpp"
#include "update/release.hpp"

namespace tarrydex::cli {

Status run_update(const UpdateOptions& o, Context& ctx) { return run_update(o, ctx, update::Limits{}); }

Status run_update(const UpdateOptions& o, Context& ctx, const update::Limits& limits) {
  namespace up = tarrydex::update;
  const Output& out = ctx.out;
  const up::ReleaseServer server{ctx.transport, ctx.base_url, limits};
  const bool check = o.check;
  const bool json = o.json;

  auto latest = up::fetch_latest_release(server);
  if (!latest) return std::move(latest).error();
  const std::string current(kVersion);
  const bool available = up::is_newer(latest->version, current);
  up::write_cached_version(ctx.dirs.home.value_or(std::filesystem::path(".")), latest->version);

  if (json) {
    out.out(up::to_json({current, latest->version, available}) + "\n");
    return {};
  }
  if (!available) {
    out.out(fmt::format("Already up to date (v{}).\n", current));
    return {};
  }
  const std::string shown = text::neutralize_controls(latest->version);
  out.out(fmt::format("Update available: v{} → v{}\n", current, shown));
  if (check) {
    out.out("Run `tarrydex update` to install.\n");
    return {};
  }

  auto platform = latest->platforms.find(std::string(up::kPlatform));
  if (platform == latest->platforms.end())
    return Error(fmt::format("No release available for {}", up::kPlatform));
  if (auto installed = up::download_and_replace(server, latest->version, platform->second.sha256,
                                                platform->second.size_bytes, out, ctx.faults);
      !installed) {
    return installed;
  }
  if (auto deleted = ctx.tokens.remove(); !deleted) return deleted;
  out.out(fmt::format("Updated to v{}. Please run `tarrydex login` to re-authenticate.\n", shown));
  return {};
}

}  // namespace tarrydex::cli
