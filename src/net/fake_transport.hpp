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
  // Decides every request itself when set (scripted answers are then
  // unused). A started transfer is recorded (requests()) when it starts.
  std::function<Result<Response>(const Request&, const Policy&)> handler;

  const std::vector<Request>& requests() const { return requests_; }
  // The policies the requests were sent with, in the same order.
  const std::vector<Policy>& policies() const { return policies_; }
  void clear_requests();

  Result<Response> send(const Request& request, const Policy& policy) override;

  // Started transfers are answered as send() answers them, at the next
  // advance(), unless `later` gives a condition for the request: the
  // transfer then stays in flight until an advance() finds the condition
  // true (never, for an empty one) or it is cancelled. The answer is made
  // when it is given, so a handler sees the state of that moment.
  using Condition = std::function<bool()>;
  std::function<std::optional<Condition>(const Request&)> later;

  TransferId start(const Request& request, const Policy& policy) override;
  void cancel(TransferId id) override;
  void watch(std::vector<pollfd>& fds, std::optional<std::chrono::milliseconds>& timeout) override;
  std::vector<Finished> advance(std::span<const pollfd> polled) override;
  bool busy() const override;
  // How many started transfers are still in flight.
  std::size_t in_flight() const { return started_.size(); }
  // Whether the request being answered now was started (and recorded) then,
  // rather than sent: for a handler that records what arrives.
  bool answering_started() const { return answering_started_; }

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
  struct Started {
    TransferId id;
    Request request;
    Policy policy;
    std::optional<Condition> when;  // none: at the next advance
  };
  std::vector<Started> started_;
  std::vector<Finished> given_up_;
  bool answering_started_ = false;
  bool ready(const Started& s) const { return !s.when || (*s.when && (*s.when)()); }
};

}  // namespace tarrydex::net
