// The last check before a release takes the program's place: the staged
// executable is run once, as the next start would run it, and must say it
// is the version the release record offered. A release built for other
// libraries, a truncated or foreign build, or one that hangs is refused
// while the old executable is still in place.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "update/release.hpp"

namespace tarrydex::update {

inline constexpr std::chrono::milliseconds kTrialLimit = std::chrono::seconds(5);

// Runs the file at `path` as `tarrydex --version` with an empty
// environment, nothing on standard input, within `limit`; its standard
// output must be `tarrydex ` and a
// version equal to `offered` (`offered_text` as the release record wrote
// it). Otherwise the error "the downloaded program does not run here: "
// and the reason.
Status try_staged_executable(const std::string& path, const Version& offered, std::string_view offered_text,
                             std::chrono::milliseconds limit = kTrialLimit);

}  // namespace tarrydex::update
