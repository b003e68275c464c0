/*
 * Reads the release record from JSON, and parses and orders the versions it names. The JSON reader
 * hands each known member to a callback by its index, and once the record is filled its version
 * text goes through parse_version, so a record that is returned has a version that parses.
 * parse_version splits the text into numbers and pre-release identifiers and refuses what does not
 * fit; the ordering relies on the forms it lets through. Text quoted in its errors is first
 * shortened by excerpt.
 */
#include "update/release.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <tuple>
#include <vector>

#include "api/json_walk.hpp"
#include "api/json_writer.hpp"
#include "core/text.hpp"

namespace tarrydex::update {
namespace {

// The callbacks receive a name's position in these arrays as `k`, so reordering the names means
// changing the branches on `k` too. The mask 0x3 covers the first two names and so leaves out
// `signature`, which a record may lack.
constexpr std::array<std::string_view, 2> kLatestNames = {"version", "platforms"};
constexpr std::array<std::string_view, 3> kPlatformNames = {"sha256", "size_bytes", "signature"};

bool read_platform(json::Value& value, PlatformInfo& info) {
  return value.members("struct PlatformInfo", kPlatformNames, 0x3, [&](std::size_t k, json::Value& member) {
    if (k == 0) return member.string(info.sha256);
    if (k == 1) return member.uint64(info.size_bytes);
    // A null is consumed and leaves `signature` unset, the same outcome as a record without the
    // member.
    if (member.type() == json::Type::Null) return member.skip();
    std::string signature;
    if (!member.string(signature)) return false;
    info.signature = std::move(signature);
    return true;
  });
}

// An unsigned 32-bit decimal with an optional leading plus sign.
std::optional<std::uint32_t> parse_number(std::string_view part) {
  // std::from_chars takes no plus sign, so one is removed here: "+7" gives 7, "+" alone is empty
  // and gives none, and "++7" fails at the digit test.
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // Digits alone can still be too large: 4294967295 passes, while 4294967296 sets an out-of-range
  // error.
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Splits at every full stop; an empty text is one empty part.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t dot = text.find('.');
    // Without a further full stop `dot` is npos and substr takes all that is left. "1.2." gives
    // "1", "2" and an empty part, which lets the caller refuse it. The parts are views into the
    // caller's text.
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

// Numeric identifiers by value (no leading zeros, so a longer one is
// larger), and below any other; the others in ASCII order.
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_num = is_digits(a), b_num = is_digits(b);
  if (a_num && b_num) {
    // Comparing digits as text sets no upper limit on an identifier's value. "9" is below "10" by
    // length, and "19" is below "21" by text order, which equals numeric order at equal length.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::string excerpt(std::string_view text, std::size_t max_chars) {
  const std::string_view head = text::first_chars(text, max_chars);
  // The limit applies to the text before controls are replaced, and the ellipsis appears only if
  // something was cut: exactly `max_chars` characters come back without one.
  return text::neutralize_controls(head) + (head.size() < text.size() ? "…" : "");
}

std::strong_ordering Version::operator<=>(const Version& other) const {
  if (auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); c != 0) {
    return c;
  }
  if (pre_release.empty() || other.pre_release.empty()) {
    // False sorts before true, so the side with an empty list, the release, is the greater: 1.2.0
    // is above 1.2.0-rc.1. Two releases compare equal.
    return pre_release.empty() <=> other.pre_release.empty();
  }
  // With the numbers equal, "rc.2" is below "rc.10" by value, "rc" is below "rc.1" as the shorter
  // list, and "alpha.1" is below "alpha.beta" because a numeric identifier ranks lower.
  return std::lexicographical_compare_three_way(pre_release.begin(), pre_release.end(),
                                                other.pre_release.begin(), other.pre_release.end(),
                                                compare_identifiers);
}

Result<Version> parse_version(std::string_view text) {
  const auto invalid = [&text](const std::string& why) {
    return Error(fmt::format("invalid version `{}`: {}", excerpt(text, 80), why));
  };
  std::string_view rest = text;
  if (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
  // Only the first hyphen divides; later ones belong to an identifier, so "1.2.0-rc-1" has the
  // single identifier "rc-1".
  const std::size_t hyphen = rest.find('-');
  std::vector<std::uint32_t> numbers;
  for (std::string_view part : split_dots(rest.substr(0, hyphen))) {
    // An empty text, or "v" alone, ends here too, since splitting nothing still yields one empty
    // part.
    if (part.empty()) return invalid("an empty number");
    auto n = parse_number(part);
    if (!n) return invalid(fmt::format("`{}` is not a number from 0 to 4294967295", excerpt(part, 80)));
    numbers.push_back(*n);
  }
  numbers.resize(std::max<std::size_t>(numbers.size(), 3), 0);
  Version v{numbers[0], numbers[1], numbers[2], {}};
  if (hyphen == std::string_view::npos) return v;

  for (std::string_view id : split_dots(rest.substr(hyphen + 1))) {
    if (id.empty()) return invalid("an empty pre-release identifier");
    if (!std::all_of(id.begin(), id.end(), is_identifier_char)) {
      return invalid(
          fmt::format("`{}` is not a pre-release identifier (letters, digits and hyphens)", excerpt(id, 80)));
    }
    // A single "0" is allowed and "0a" is not numeric, but "01" is refused: compare_identifiers
    // ranks numbers by length and would put "01" above "2".
    if (is_digits(id) && id.size() > 1 && id.front() == '0') {
      return invalid(fmt::format("the pre-release number `{}` has a leading zero", excerpt(id, 80)));
    }
    v.pre_release.emplace_back(id);
  }
  return v;
}

Result<LatestResponse> parse_latest_response(std::string_view text) {
  LatestResponse out;
  auto read = json::read_members(
      text, "struct LatestResponse", kLatestNames, 0x3, [&](std::size_t k, json::Value& v) {
        if (k == 0) return v.string(out.version);
        return v.entries("a map", [&](std::string_view key, json::Value& platform) {
          std::string name(key);
          // A fresh value for each entry, so a repeated key cannot keep the signature of the
          // earlier one.
          PlatformInfo info;
          if (!read_platform(platform, info)) return false;
          out.platforms.insert_or_assign(std::move(name), std::move(info));  // a repeated key: the last wins
          return true;
        });
      });
  if (!read) return std::move(read).error();
  // The parsed value is dropped; `out.version` keeps the text as received, including a leading
  // `v`.
  if (auto version = parse_version(out.version); !version) return std::move(version).error();
  return out;
}

std::string to_json(const UpdateCheckResult& result) {
  std::string out;
  json::Writer w(out, /*pretty=*/false);
  w.begin_object()
      .key("current")
      .text(result.current)
      .key("latest")
      .text(result.latest)
      .key("update_available")
      .boolean(result.update_available)
      .end_object();
  return out;
}

}  // namespace tarrydex::update
