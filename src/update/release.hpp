// The release records of the release endpoint, how they are read from JSON,
// the version comparison, and the check's JSON line.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarrydex::update {

// The platform key of this build.
inline constexpr std::string_view kPlatform = "x86_64-unknown-linux-gnu";

struct PlatformInfo {
  std::string sha256;  // 64 lowercase hex digits, compared exactly
  std::uint64_t size_bytes = 0;
  bool operator==(const PlatformInfo&) const = default;
};

struct LatestResponse {
  std::string version;
  std::map<std::string, PlatformInfo> platforms;
  bool operator==(const LatestResponse&) const = default;
};

struct UpdateCheckResult {
  std::string current;
  std::string latest;
  bool update_available = false;
};

// The whole input must be one JSON object; unknown members are ignored.
// Errors name the offending member and end in " at line L column C".
Result<LatestResponse> parse_latest_response(std::string_view json);

// True when `candidate` is strictly newer than `current`, comparing
// major.minor.patch; parts that are not unsigned 32-bit numbers are dropped.
bool is_newer(std::string_view candidate, std::string_view current);

// Compact JSON: {"current":…,"latest":…,"update_available":…}, no line end.
std::string to_json(const UpdateCheckResult& result);

}  // namespace tarrydex::update
