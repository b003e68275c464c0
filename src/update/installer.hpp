// The release check's request and the installer: download this platform's
// archive, verify its digest, take the executable out and put it in place.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/fault_points.hpp"
#include "core/output.hpp"
#include "core/result.hpp"
#include "update/release.hpp"
#include "update/release_server.hpp"
#include "update/trial_run.hpp"
#include "update/update_lock.hpp"

namespace tarrydex::update {

// GET {base_url}/cli/latest, decoded.
Result<LatestResponse> fetch_latest_release(const ReleaseServer& server);

// {base_url}/cli/download/{version}/{platform}, the version percent-encoded
// as one path segment the way the API client places an idea identifier.
std::string download_url(const std::string& base_url, std::string_view version);

struct InstallOptions {
  // Told of each step of the replacement; none when null.
  FaultPoints* faults = nullptr;
  // How long the new executable's `--version` may take.
  std::chrono::milliseconds trial_limit = kTrialLimit;
};

// Replaces `program`, whose directory's update lock the caller holds, with
// the executable of `release`, this platform's entry of the record of
// `version`. Every check that can reject the download runs before the
// program path is touched, and the signature before anything of the
// archive is read: the digest, the signature by a built-in key over the
// version, platform and digest, the member, and a run of the new
// executable, which is written to a temporary file beside the program
// first. The entry's size only sizes the progress bar when the answer
// announces no length.
Status download_and_replace(const ReleaseServer& server, const std::string& version,
                            const PlatformInfo& release, const std::filesystem::path& program,
                            const UpdateLock& lock, const Output& out, const InstallOptions& options = {});

}  // namespace tarrydex::update
