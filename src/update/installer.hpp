// The release check's request and the installer: download this platform's
// archive, verify its digest, take the executable out and put it in place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/fault_points.hpp"
#include "core/output.hpp"
#include "core/result.hpp"
#include "update/release.hpp"
#include "update/release_server.hpp"

namespace tarrydex::update {

// GET {base_url}/cli/latest, decoded.
Result<LatestResponse> fetch_latest_release(const ReleaseServer& server);

// {base_url}/cli/download/{version}/{platform}, the version percent-encoded
// as one path segment the way the API client places an idea identifier.
std::string download_url(const std::string& base_url, std::string_view version);

// Every check that can reject the download runs before the program path is
// touched; the executable is written to a temporary file beside it first.
// `size_bytes` only sizes the progress bar. `faults` (none when null) is
// told of each step of the replacement.
Status download_and_replace(const ReleaseServer& server, const std::string& version,
                            const std::string& expected_sha256, std::uint64_t size_bytes, const Output& out,
                            FaultPoints* faults = nullptr);

}  // namespace tarrydex::update
