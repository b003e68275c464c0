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

// How long the update waits on the network, and how much it reads. The
// release record is small and gets an overall limit, as the idea calls do.
// The download has none: a large archive over a slow link takes as long as
// it takes, as long as bytes keep arriving at a useful rate. A peer that
// connects and then goes silent, or trickles, is given up on, and neither
// answer may grow without bound, so `tarrydex update` never waits for ever
// nor fills the memory.
struct Limits {
  // The API client's connect limit (the TLS handshake included).
  std::chrono::milliseconds connect = std::chrono::seconds(10);
  // A connection that averages fewer than `min_rate` bytes a second over
  // this long (a silent one included) is abandoned.
  std::chrono::seconds stall = std::chrono::seconds(60);
  long min_rate = 1024;
  // The whole release check, from sending until its body has been read.
  std::chrono::milliseconds record_total = std::chrono::seconds(30);
  std::uint64_t record_bytes = std::uint64_t{1} << 20;
  // The archive, also cut at twice its announced size.
  std::uint64_t archive_bytes = std::uint64_t{256} << 20;
};

// Where releases come from, and how long to wait for them.
struct ReleaseServer {
  net::Transport& transport;
  std::string base_url;
  Limits limits;
};

// Both requests follow redirects, but from an https `url` only to https
// ones (the transport refuses the step down to plain http in any case), and
// send `User-Agent: tarrydex` and never a token. An error means no response
// arrived; a body that broke off after the status, or passed the cap, is the
// response's `body_error`.

// GET the release record at `url`, under its time limit and size cap.
Result<net::Response> get_release_record(const ReleaseServer& server, const std::string& url);

// GET the archive at `url`, capped at `limits.archive_bytes` and at twice
// `size_bytes` (when that is not 0), but not below `limits.record_bytes`.
// `on_progress` (if any) is told the body bytes received so far, and the
// length the answer announced.
Result<net::Response> get_release_archive(const ReleaseServer& server, const std::string& url,
                                          std::uint64_t size_bytes, net::Policy::Progress on_progress = {});

}  // namespace tarrydex::update
