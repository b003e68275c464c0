// The reason a refused login (status 422) gives for itself.
#pragma once

#include <string>
#include <string_view>

namespace tarrydex::api {

inline constexpr std::string_view kNoRefusalReason = "Invalid credentials";

// The body's `message` when the body is one JSON object whose last `message`
// member is a string; kNoRefusalReason for anything else, unreadable JSON
// included.
std::string refusal_reason(std::string_view body);

}  // namespace tarrydex::api
