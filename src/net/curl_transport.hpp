// The transport on libcurl: one easy handle per transport for send(), so
// calls made through the same transport can reuse a connection (and one
// per started transfer), with the settings no
// caller may change (TLS 1.2 or newer against the roots built into the
// program, HTTP/1.1, no default headers beyond `accept: */*`).
#pragma once

#include <memory>

#include "net/transport.hpp"

namespace tarrydex::net {

// Sets libcurl up once per process, with allocation functions that wipe
// every block it frees. CurlTransport::create() calls it; a caller that
// tears libcurl down at the end (curl_global_cleanup) calls it first.
Status init_http_library();

class CurlTransport final : public Transport {
 public:
  // Fails only when the HTTP library cannot be initialised.
  static Result<CurlTransport> create();

  CurlTransport(CurlTransport&&) noexcept;
  CurlTransport& operator=(CurlTransport&&) noexcept;
  ~CurlTransport() override;

  Result<Response> send(const Request& request, const Policy& policy) override;
  // Started transfers run side by side, each on a handle of its own, on
  // one multi handle driven by the caller's poll(2).
  TransferId start(const Request& request, const Policy& policy) override;
  void cancel(TransferId id) override;
  void watch(std::vector<pollfd>& fds, std::optional<std::chrono::milliseconds>& timeout) override;
  std::vector<Finished> advance(std::span<const pollfd> polled) override;
  bool busy() const override;

 private:
  struct Impl;
  explicit CurlTransport(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarrydex::net
