/*
 * Walks a JSON map with one callback that keeps a string `message` and skips everything else.
 */
#include "api/refusal.hpp"

#include <optional>

#include "api/json_walk.hpp"

namespace tarrydex::api {

std::string refusal_reason(std::string_view body) {
  std::optional<std::string> message;
  const Status read = json::read_entries(body, "a map", [&](std::string_view key, json::Value& v) {
    if (key != "message") return v.skip();
    message.reset();  // the last of repeated members decides
    const std::optional<json::Type> type = v.type();
    if (!type) return false;
    if (*type != json::Type::String) return v.skip();
    return v.string(message.emplace());
  });
  // `message` is engaged before its string is read, so a failed read can leave one behind.
  if (!read.ok() || !message) return std::string(kNoRefusalReason);
  return std::move(*message);
}

}  // namespace tarrydex::api
