// The release endpoints as the update reaches them: plain GETs with
// `User-Agent: tarrydex` and never a token, through the program's one HTTP
// transport, under the update's own limits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/result.hpp"
#include "net/transport.hpp"

namespace tarrydex::update {

// How long the update waits on the network. There is no limit on the whole
// transfer: a large download over a slow link takes as long as it takes, as
// long as bytes keep arriving. A peer that connects and then goes silent is
// given up on, so `tarrydex update` never waits for ever.
struct Limits {
  // The API client's connect limit (the TLS handshake included).
  std::chrono::milliseconds connect = std::chrono::seconds(10);
  // A connection that sends no byte for this long is abandoned.
  std::chrono::seconds stall = std::chrono::seconds(60);
};

// Where releases come from, and how long to wait for them.
struct ReleaseServer {
  net::Transport& transport;
  std::string base_url;
  Limits limits;
};

// Redirects are followed, but from an https `url` only to https ones (the
// transport refuses the step down to plain http in any case); both limits of
// `limits`, and no total time-out.
net::Policy release_policy(const Limits& limits, const std::string& url);

// GET `url`. An error means no response arrived; a body that broke off after
// the status is the response's `body_error`. `on_progress` (if any) is told
// the body bytes received so far, and the length the answer announced.
Result<net::Response> get_release_url(const ReleaseServer& server, const std::string& url,
                                      net::Policy::Progress on_progress = {});

}  // namespace tarrydex::update
