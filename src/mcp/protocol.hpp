// The JSON-RPC 2.0 envelope of the agent protocol: what one line holds (a
// request, a notification, or a response the server has no use for), the
// refusals with JSON-RPC's standard codes, the responses written back, and
// the protocol versions this server speaks.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "api/json_walk.hpp"
#include "core/result.hpp"

namespace tarrydex::mcp {

enum class ErrorCode : int {
  ParseError = -32700,
  InvalidRequest = -32600,
  MethodNotFound = -32601,
  InvalidParams = -32602,
  InternalError = -32603,
  // The idea service refused or could not be asked, where the method has no
  // result that can carry an error of its own.
  ServerError = -32000,
  ResourceNotFound = -32002,
};

struct Message {
  enum class Kind { Request, Notification, Response };
  Kind kind = Kind::Notification;
  // A request's id as JSON text (`7`, `"a"`), written back as it came.
  std::string id;
  std::string method;
};

// A line that is no message: answered with this error.
struct Refusal {
  ErrorCode code;
  std::string message;
  std::string id = "null";
};

// Reads the envelope of one line. The params are read by whoever handles
// the method (read_params), from the same line.
std::variant<Message, Refusal> read_message(std::string_view line);

// A request's id (a string or an integer) as the JSON text it is written
// back as; false, with the read going on, for another kind of value.
bool read_id(json::Value& v, std::string& out);

// Hands the members of the line's params that are in `names` to `on_member`
// (see json::Value::members); absent params are an empty object. An error
// is the decoder's, or `why` when `on_member` refused a value.
Status read_params(std::string_view line, std::span<const std::string_view> names,
                   const json::MemberFn& on_member);

// The versions this server speaks, newest first.
inline constexpr std::array<std::string_view, 4> kProtocolVersions = {"2025-11-25", "2025-06-18",
                                                                      "2025-03-26", "2024-11-05"};
// The client's version when this server speaks it, else the newest.
std::string_view negotiate_version(std::string_view asked);

// One line each (with its line end): the response to request `id` with a
// compact JSON `result`, or with an error.
std::string result_line(std::string_view id, std::string_view result);
std::string error_line(std::string_view id, ErrorCode code, std::string_view message);

}  // namespace tarrydex::mcp
