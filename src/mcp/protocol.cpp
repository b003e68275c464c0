/*
 * Sorts one line of JSON-RPC into a request, notification, response or refusal, and builds the
 * lines sent back. `read_message` reads only the envelope and steps over the params; a handler
 * then calls `read_params` on the same line, which must therefore still be at hand. Ids travel as
 * ready JSON text from `read_id` to `result_line` and `error_line`, which insert them unchanged.
 */
#include "mcp/protocol.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "api/json_writer.hpp"

namespace tarrydex::mcp {
namespace {

constexpr std::array<std::string_view, 6> kEnvelope = {"jsonrpc", "id",     "method",
                                                       "params",  "result", "error"};
// The order must match kEnvelope, since read_members reports a member by its index there.
enum EnvelopeMember : std::size_t { kJsonRpc, kId, kMethod, kParams, kResult, kError };

std::string quoted(std::string_view text) {
  std::string out;
  json::Writer(out, false).text(text);
  return out;
}

}  // namespace

// The text keeps the id's type: the number 7 becomes `7` and the string "7" becomes `"7"`, so the
// client gets back the kind it sent. A null id is refused.
bool read_id(json::Value& v, std::string& out) {
  const auto type = v.type();
  if (type == json::Type::String) {
    std::string id;
    if (!v.string(id)) return false;
    out = quoted(id);
    return true;
  }
  std::int64_t n = 0;
  if (type != json::Type::Number || !v.int64(n)) return false;
  out = std::to_string(n);
  return true;
}

std::variant<Message, Refusal> read_message(std::string_view line) {
  Message m;
  bool versioned = false, has_id = false, has_method = false, answers = false;
  std::optional<Refusal> refused;
  // Returns false so that a case can record its refusal and stop the read in one statement. The
  // recorded refusal then takes precedence over the error in `read`.
  const auto refuse = [&](ErrorCode code, std::string message) {
    refused = Refusal{code, std::move(message)};
    return false;
  };
  const Status read =
      json::read_members(line, "a JSON-RPC message", kEnvelope, 0, [&](std::size_t k, json::Value& v) {
        const auto type = v.type();
        if (!type) return false;
        switch (k) {
          case kJsonRpc: {
            // Checked once the id is known, so that the refusal can name it.
            std::string version;
            if (*type != json::Type::String) return v.skip();
            if (!v.string(version)) return false;
            versioned = version == "2.0";
            return true;
          }
          case kId:
            if (!read_id(v, m.id))
              return refuse(ErrorCode::InvalidRequest,
                            "Invalid Request: `id` must be a string or an integer");
            has_id = true;
            return true;
          case kMethod:
            if (*type != json::Type::String || !v.string(m.method))
              return refuse(ErrorCode::InvalidRequest, "Invalid Request: `method` must be a string");
            has_method = true;
            return true;
          case kParams:
            if (*type != json::Type::Object && *type != json::Type::Array)
              return refuse(ErrorCode::InvalidRequest, "Invalid Request: `params` must be an object");
            return v.skip();
          default:
            answers = true;
            return v.skip();
        }
      });
  if (refused) {
    // A line such as {"id":7,"method":5} is answered under id 7; if no valid id was read, the
    // answer keeps "null".
    if (has_id) refused->id = m.id;
    return *refused;
  }
  if (!read) {
    const std::string why = read.error().one_line();
    // The read also fails on well-formed JSON of the wrong shape, so the syntax is checked
    // separately to choose between ParseError and InvalidRequest.
    if (json::syntax_error(line)) return Refusal{ErrorCode::ParseError, "Parse error: " + why};
    const std::size_t first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos && line[first] == '[')
      return Refusal{ErrorCode::InvalidRequest, "Invalid Request: batches are not supported"};
    return Refusal{ErrorCode::InvalidRequest, "Invalid Request: " + why, has_id ? m.id : "null"};
  }
  if (!versioned)
    return Refusal{ErrorCode::InvalidRequest, "Invalid Request: `jsonrpc` must be \"2.0\"",
                   has_id ? m.id : "null"};
  // Tested before `answers`, so a line with both a method and a result counts as a request or a
  // notification.
  if (has_method) {
    m.kind = has_id ? Message::Kind::Request : Message::Kind::Notification;
    return m;
  }
  // A result or error without an id falls through to the refusal below.
  if (answers && has_id) {
    m.kind = Message::Kind::Response;
    return m;
  }
  return Refusal{ErrorCode::InvalidRequest, "Invalid Request: no `method`", has_id ? m.id : "null"};
}

Status read_params(std::string_view line, std::span<const std::string_view> names,
                   const json::MemberFn& on_member) {
  static constexpr std::array<std::string_view, 1> kParamsOnly = {"params"};
  return json::read_members(line, "a JSON-RPC message", kParamsOnly, 0, [&](std::size_t, json::Value& v) {
    return v.members("the params object", names, 0, on_member);
  });
}

// The match is exact, and the returned view points into kProtocolVersions, not into `asked`.
// "2025-03-26" is returned as it is, while an unlisted version gives "2025-11-25".
std::string_view negotiate_version(std::string_view asked) {
  const auto* it = std::find(kProtocolVersions.begin(), kProtocolVersions.end(), asked);
  return it != kProtocolVersions.end() ? *it : kProtocolVersions.front();
}

// `result` is inserted as it stands, so it must be valid JSON without raw line breaks, or the
// one-line framing fails.
std::string result_line(std::string_view id, std::string_view result) {
  std::string out;
  out.reserve(result.size() + id.size() + 32);
  out += R"({"jsonrpc":"2.0","id":)";
  out += id;
  out += R"(,"result":)";
  out += result;
  out += "}\n";
  return out;
}

// Unlike `id`, `message` is plain text and is quoted here.
std::string error_line(std::string_view id, ErrorCode code, std::string_view message) {
  return fmt::format(R"({{"jsonrpc":"2.0","id":{},"error":{{"code":{},"message":{}}}}})"
                     "\n",
                     id, static_cast<int>(code), quoted(message));
}

}  // namespace tarrydex::mcp
