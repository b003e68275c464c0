#include "update/release.hpp"

#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "api/json_escape.hpp"
#include "api/json_walk.hpp"

namespace tarrydex::update {
namespace {

constexpr std::array<std::string_view, 2> kLatestNames = {"version", "platforms"};
constexpr std::array<std::string_view, 2> kPlatformNames = {"sha256", "size_bytes"};

bool read_platform(json::Value& value, PlatformInfo& info) {
  return value.members("struct PlatformInfo", kPlatformNames, 0x3, [&](std::size_t k, json::Value& member) {
    return k == 0 ? member.string(info.sha256) : member.uint64(info.size_bytes);
  });
}

// An unsigned 32-bit decimal with an optional leading plus sign.
std::optional<std::uint32_t> parse_part(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

struct Triple {
  std::uint32_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const Triple&) const = default;
};

Triple version_triple(std::string_view text) {
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  std::vector<std::uint32_t> kept;
  std::size_t pos = 0;
  while (kept.size() < 3) {
    std::size_t dot = text.find('.', pos);
    if (auto n = parse_part(
            text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos))) {
      kept.push_back(*n);
    }
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  kept.resize(3, 0);
  return {kept[0], kept[1], kept[2]};
}

}  // namespace

Result<LatestResponse> parse_latest_response(std::string_view text) {
  LatestResponse out;
  auto read = json::read_members(
      text, "struct LatestResponse", kLatestNames, 0x3, [&](std::size_t k, json::Value& v) {
        if (k == 0) return v.string(out.version);
        return v.entries("a map", [&](std::string_view key, json::Value& platform) {
          std::string name(key);
          PlatformInfo info;
          if (!read_platform(platform, info)) return false;
          out.platforms.insert_or_assign(std::move(name), std::move(info));  // a repeated key: the last wins
          return true;
        });
      });
  if (!read) return std::move(read).error();
  return out;
}

bool is_newer(std::string_view candidate, std::string_view current) {
  return version_triple(candidate) > version_triple(current);
}

std::string to_json(const UpdateCheckResult& result) {
  std::string out = "{\"current\":";
  json::append_quoted(out, result.current);
  out += ",\"latest\":";
  json::append_quoted(out, result.latest);
  out += ",\"update_available\":";
  out += result.update_available ? "true" : "false";
  out += '}';
  return out;
}

}  // namespace tarrydex::update
