// The release endpoints' plain requests: one GET with `User-Agent: tarrydex`
// and no token, on a fresh client with no time-out of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace tarrydex::update {

struct HttpResponse {
  long status = 0;
  std::string body;
  // Set when the status arrived but the body could not be read whole.
  std::optional<std::string> body_error;
};

// Called with the number of body bytes received so far.
using ProgressFn = std::function<void(std::uint64_t received)>;

// Fails only when no response arrived (the transport's one-line message).
Result<HttpResponse> http_get(const std::string& url, const ProgressFn& progress = {});

}  // namespace tarrydex::update
