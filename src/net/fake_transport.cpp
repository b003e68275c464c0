/*
 * Scripted answers wait in two maps under the same "METHOD URL" key. A request is recorded first,
 * then matched to an answer, which deliver() turns into a Response within the limits of the
 * caller's policy.
 */
#include "net/fake_transport.hpp"

#include <algorithm>

namespace tarrydex::net {

void FakeTransport::on(const std::string& method_and_url, Answer answer) {
  always_[method_and_url] = std::move(answer);
}

void FakeTransport::once(const std::string& method_and_url, Answer answer) {
  queued_[method_and_url].push_back(std::move(answer));
}

// Both lists are emptied together, so an index still pairs a request with its policy.
void FakeTransport::clear_requests() {
  requests_.clear();
  policies_.clear();
}

Result<Response> FakeTransport::send(const Request& request, const Policy& policy) {
  requests_.push_back(request);
  policies_.push_back(policy);
  if (handler) return handler(request, policy);
  const std::string key = request.method + " " + request.url;
  std::optional<Answer> answer;
  // A drained queue stays in the map, so the emptiness check guards front() and lets the key fall
  // through to always_.
  if (auto q = queued_.find(key); q != queued_.end() && !q->second.empty()) {
    answer = std::move(q->second.front());
    q->second.pop_front();
  } else if (auto a = always_.find(key); a != always_.end()) {
    // Copied, not moved, because the next request needs it again.
    answer = a->second;
  }
  if (!answer) return unscripted(request);
  return deliver(std::move(*answer), request, policy);
}

Error FakeTransport::unscripted(const Request& request) {
  return Error("Failed to connect: no scripted answer for " + request.method + " " + request.url);
}

Result<Response> FakeTransport::deliver(Answer answer, const Request& request, const Policy& policy) {
  if (answer.failure) return Error(*answer.failure);
  Response response;
  response.status = answer.status;
  // Like the real transport: a body nobody reads is not received, one larger
  // than the call accepts is refused, and one that is read has room for a
  // reader to parse it where it lies.
  const auto& skip = request.skip_body_for;
  if (!request.skip_every_body && std::find(skip.begin(), skip.end(), answer.status) == skip.end()) {
    // With a cap of 10, 10 bytes pass; 11 return the status, an error and no body.
    if (answer.body.size() > policy.body_cap) {
      response.body_error = body_cap_error(policy.body_cap);
      return response;
    }
    response.body.reserve(answer.body.size() + kBodyPadding);
    // Copied into the reserved buffer; a move could replace it and lose the padding.
    response.body.assign(answer.body);
  }
  response.body_error = std::move(answer.body_error);
  if (policy.on_progress && !response.body.empty()) {
    policy.on_progress(response.body.size(), answer.announced_length);
  }
  return response;
}

}  // namespace tarrydex::net
