#include "update/release.hpp"

#include <fmt/format.h>
#include <simdjson.h>

#include <charconv>
#include <optional>
#include <vector>

namespace tarrydex::update {
namespace {

namespace od = simdjson::ondemand;

std::string type_name(od::json_type t) {
  switch (t) {
    case od::json_type::array: return "sequence";
    case od::json_type::object: return "map";
    case od::json_type::number: return "number";
    case od::json_type::string: return "string";
    case od::json_type::boolean: return "boolean";
    case od::json_type::null: return "null";
  }
  return "value";
}

// One pass over the padded body; every failure is reported with the place
// where the reader stood.
class LatestReader {
 public:
  explicit LatestReader(std::string_view json) : src_(json), buf_(json) {}

  Result<LatestResponse> read() {
    od::document doc;
    if (auto e = parser_.iterate(buf_).get(doc); e) return fail(simdjson::error_message(e), nullptr);
    doc_ = &doc;
    od::json_type t;
    if (auto e = doc.type().get(t); e) return fail(simdjson::error_message(e));
    if (t != od::json_type::object) return fail(fmt::format("invalid type: {}, expected struct LatestResponse", type_name(t)));
    od::object obj;
    if (auto e = doc.get_object().get(obj); e) return fail(simdjson::error_message(e));

    LatestResponse out;
    bool have_version = false;
    bool have_platforms = false;
    for (auto field : obj) {
      std::string_view key;
      if (auto e = field.unescaped_key().get(key); e) return fail(simdjson::error_message(e));
      od::value value;
      if (auto e = field.value().get(value); e) return fail(simdjson::error_message(e));
      if (key == "version") {
        if (have_version) return fail("duplicate field `version`");
        auto v = read_string(value);
        if (!v) return std::move(v).error();
        out.version = std::move(*v);
        have_version = true;
      } else if (key == "platforms") {
        if (have_platforms) return fail("duplicate field `platforms`");
        auto p = read_platforms(value);
        if (!p) return std::move(p).error();
        out.platforms = std::move(*p);
        have_platforms = true;
      }
    }
    if (!have_version) return fail("missing field `version`");
    if (!have_platforms) return fail("missing field `platforms`");
    // Past the object the reader is out of bounds unless something follows.
    const char* rest = nullptr;
    if (!doc.current_location().get(rest)) return fail("trailing characters", rest);
    return out;
  }

 private:
  Result<std::string> read_string(od::value& value) {
    od::json_type t;
    if (auto e = value.type().get(t); e) return fail(simdjson::error_message(e));
    if (t != od::json_type::string) return fail(fmt::format("invalid type: {}, expected a string", type_name(t)));
    std::string_view s;
    if (auto e = value.get_string().get(s); e) return fail(simdjson::error_message(e));
    return std::string(s);
  }

  Result<std::uint64_t> read_u64(od::value& value) {
    od::json_type t;
    if (auto e = value.type().get(t); e) return fail(simdjson::error_message(e));
    if (t != od::json_type::number) return fail(fmt::format("invalid type: {}, expected u64", type_name(t)));
    od::number n;
    if (auto e = value.get_number().get(n); e) return fail("invalid value: number out of range, expected u64");
    if (n.is_uint64()) return n.get_uint64();
    if (n.is_int64()) {
      if (n.get_int64() >= 0) return static_cast<std::uint64_t>(n.get_int64());
      return fail(fmt::format("invalid value: integer `{}`, expected u64", n.get_int64()));
    }
    return fail(fmt::format("invalid type: floating point `{}`, expected u64", n.get_double()));
  }

  Result<PlatformInfo> read_platform(od::value& value) {
    od::json_type t;
    if (auto e = value.type().get(t); e) return fail(simdjson::error_message(e));
    if (t != od::json_type::object) return fail(fmt::format("invalid type: {}, expected struct PlatformInfo", type_name(t)));
    od::object obj;
    if (auto e = value.get_object().get(obj); e) return fail(simdjson::error_message(e));
    PlatformInfo info;
    bool have_sha = false;
    bool have_size = false;
    for (auto field : obj) {
      std::string_view key;
      if (auto e = field.unescaped_key().get(key); e) return fail(simdjson::error_message(e));
      od::value v;
      if (auto e = field.value().get(v); e) return fail(simdjson::error_message(e));
      if (key == "sha256") {
        if (have_sha) return fail("duplicate field `sha256`");
        auto s = read_string(v);
        if (!s) return std::move(s).error();
        info.sha256 = std::move(*s);
        have_sha = true;
      } else if (key == "size_bytes") {
        if (have_size) return fail("duplicate field `size_bytes`");
        auto n = read_u64(v);
        if (!n) return std::move(n).error();
        info.size_bytes = *n;
        have_size = true;
      }
    }
    if (!have_sha) return fail("missing field `sha256`");
    if (!have_size) return fail("missing field `size_bytes`");
    return info;
  }

  Result<std::map<std::string, PlatformInfo>> read_platforms(od::value& value) {
    od::json_type t;
    if (auto e = value.type().get(t); e) return fail(simdjson::error_message(e));
    if (t != od::json_type::object) return fail(fmt::format("invalid type: {}, expected a map", type_name(t)));
    od::object obj;
    if (auto e = value.get_object().get(obj); e) return fail(simdjson::error_message(e));
    std::map<std::string, PlatformInfo> out;
    for (auto field : obj) {
      std::string_view key;
      if (auto e = field.unescaped_key().get(key); e) return fail(simdjson::error_message(e));
      std::string name(key);  // the key's storage is reused by the next read
      od::value v;
      if (auto e = field.value().get(v); e) return fail(simdjson::error_message(e));
      auto info = read_platform(v);
      if (!info) return std::move(info).error();
      out.insert_or_assign(std::move(name), std::move(*info));  // a repeated key: the last wins
    }
    return out;
  }

  Error fail(std::string message) {
    const char* at = nullptr;
    if (doc_ != nullptr) {
      const char* loc = nullptr;
      if (!doc_->current_location().get(loc)) at = loc;
    }
    return fail(std::move(message), at);
  }

  Error fail(std::string message, const char* at) {
    std::size_t offset = src_.size();
    if (at != nullptr && at >= buf_.data() && at <= buf_.data() + src_.size()) {
      offset = static_cast<std::size_t>(at - buf_.data());
    }
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
      if (src_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    return Error(fmt::format("{} at line {} column {}", message, line, offset - line_start + 1));
  }

  std::string_view src_;
  simdjson::padded_string buf_;
  od::parser parser_;
  od::document* doc_ = nullptr;
};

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
    if (auto n = parse_part(text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos))) {
      kept.push_back(*n);
    }
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  kept.resize(3, 0);
  return {kept[0], kept[1], kept[2]};
}

void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

}  // namespace

Result<LatestResponse> parse_latest_response(std::string_view json) { return LatestReader(json).read(); }

bool is_newer(std::string_view candidate, std::string_view current) {
  return version_triple(candidate) > version_triple(current);
}

std::string to_json(const UpdateCheckResult& result) {
  std::string out = "{\"current\":";
  append_json_string(out, result.current);
  out += ",\"latest\":";
  append_json_string(out, result.latest);
  out += ",\"update_available\":";
  out += result.update_available ? "true" : "false";
  out += '}';
  return out;
}

}  // namespace tarrydex::update
