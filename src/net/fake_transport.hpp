// A transport that answers from a script and records what was sent, for
// tests of everything above the HTTP layer. A request without a scripted
// answer fails as an unreachable service would.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "net/transport.hpp"

namespace tarrydex::net {

class FakeTransport final : public Transport {
 public:
  struct Answer {
    long status = 200;
    std::string body;
    // No response at all: the transport's one-line reason.
    std::optional<std::string> failure;
    // The status arrived but the body broke off.
    std::optional<std::string> body_error;
    // The Content-Length the answer announces, if any.
    std::optional<std::uint64_t> announced_length;
  };

  // Answers "METHOD URL" (for example "GET https://svc.test/api/ideas", the
  // URL with its query) with `answer` every time.
  void on(const std::string& method_and_url, Answer answer);
  // Answers the next matching request only; queued answers come first.
  void once(const std::string& method_and_url, Answer answer);
  // Decides every request itself when set (scripted answers are then unused).
  std::function<Result<Response>(const Request&, const Policy&)> handler;

  const std::vector<Request>& requests() const { return requests_; }
  // The policies the requests were sent with, in the same order.
  const std::vector<Policy>& policies() const { return policies_; }
  void clear_requests();

  Result<Response> send(const Request& request, const Policy& policy) override;

  // What the caller of `request` receives for `answer`, handed over as the
  // real transport would: so that another fake that decides its answers
  // itself delivers them the same way.
  static Result<Response> deliver(Answer answer, const Request& request, const Policy& policy);
  // The failure of a request that nothing scripted.
  static Error unscripted(const Request& request);

 private:
  std::map<std::string, Answer> always_;
  std::map<std::string, std::deque<Answer>> queued_;
  std::vector<Request> requests_;
  std::vector<Policy> policies_;
};

}  // namespace tarrydex::net
