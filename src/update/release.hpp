// The release records of the release endpoint, how they are read from JSON,
// the version comparison, and the check's JSON line.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tarrydex::update {

// The platform key of this build: the architecture it was compiled for. A
// release record lists an archive under each key it has one for.
#if defined(__x86_64__)
inline constexpr std::string_view kPlatform = "x86_64-unknown-linux-gnu";
#elif defined(__aarch64__)
inline constexpr std::string_view kPlatform = "aarch64-unknown-linux-gnu";
#else
// No release is made for this architecture: `update` says there is none.
inline constexpr std::string_view kPlatform = "unknown-linux-gnu";
#endif

struct PlatformInfo {
  std::string sha256;  // 64 hex digits, compared without regard to case
  std::uint64_t size_bytes = 0;
  // The release's Ed25519 signature in base64 (see signature.hpp), when the
  // record has one; a null one is none.
  std::optional<std::string> signature{};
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

// A version as the updater orders them: an optional leading lowercase `v`,
// numbers separated by full stops (the first three are major, minor and
// patch, a missing one is 0, further ones are ignored), and an optional
// pre-release after a hyphen, which sorts before the release of the same
// numbers. Each number is an unsigned 32-bit decimal, optionally preceded by
// a plus sign.
struct Version {
  std::uint32_t major = 0, minor = 0, patch = 0;
  // The pre-release's dot-separated identifiers; empty for a release. A
  // numeric identifier has no leading zero, so equal texts are equal values.
  std::vector<std::string> pre_release;

  bool operator==(const Version&) const = default;
  // Numbers first; then a release above any of its pre-releases, and
  // pre-releases identifier by identifier: numeric ones by value and below
  // any other, the others in ASCII order, a shorter list below a longer one
  // that begins with it.
  std::strong_ordering operator<=>(const Version& other) const;
};

// A text that is not such a version is an error naming the part that is
// not: a guess would offer, or install, a release nobody published.
Result<Version> parse_version(std::string_view text);

// The beginning of a text from a release (a version, what a program
// printed) as an error message shows it: at most `max_chars` characters,
// then "…", controls made harmless.
std::string excerpt(std::string_view text, std::size_t max_chars);

// The whole input must be one JSON object; unknown members are ignored.
// Errors name the offending member and end in " at line L column C"; a
// `version` that does not parse is an error as well.
Result<LatestResponse> parse_latest_response(std::string_view json);

// True when `candidate` is strictly newer than `current`.
inline bool is_newer(const Version& candidate, const Version& current) { return candidate > current; }

// Compact JSON: {"current":…,"latest":…,"update_available":…}, no line end.
std::string to_json(const UpdateCheckResult& result);

}  // namespace tarrydex::update
