// TARRYDEX_DEBUG=api: a transport that sends through another and writes a
// line for every request once it is over: the method, the URL (with its
// query), the status, the bytes received and the time taken. Nothing else
// of the request or the answer: no header (the token travels in one), no
// body (a login's holds the password, an answer the user's ideas).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "net/transport.hpp"

namespace tarrydex::net {

class DebugTransport final : public Transport {
 public:
  using Sink = std::function<void(std::string_view line)>;
  // `inner` and `sink` must outlive the transport; each line ends in "\n".
  DebugTransport(Transport& inner, Sink sink) : inner_(inner), sink_(std::move(sink)) {}

  Result<Response> send(const Request& request, const Policy& policy) override;
  TransferId start(const Request& request, const Policy& policy) override;
  void cancel(TransferId id) override { inner_.cancel(id); }
  void watch(std::vector<pollfd>& fds, std::optional<std::chrono::milliseconds>& timeout) override {
    inner_.watch(fds, timeout);
  }
  std::vector<Finished> advance(std::span<const pollfd> polled) override;
  bool busy() const override { return inner_.busy(); }

  // "debug: GET https://… → 200 OK, 512 bytes, 38 ms", or "→ failed (why)".
  static std::string line(const Request& request, const Result<Response>& response,
                          std::chrono::steady_clock::duration took);

 private:
  struct Started {
    std::string method;
    std::string url;
    std::chrono::steady_clock::time_point at;
  };
  Transport& inner_;
  Sink sink_;
  std::map<TransferId, Started> started_;
};

}  // namespace tarrydex::net
