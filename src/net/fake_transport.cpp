/*
 * Plays the service from a script held in memory. Blocking and started requests get their answer
 * in send(), which asks the handler first, then the queued answers, then the standing ones;
 * started ones wait in a list until advance() finds them ready. Scripted answers pass through
 * deliver(), which applies the request's and policy's body rules.
 */
#include "net/fake_transport.hpp"

#include <algorithm>
#include <utility>

namespace tarrydex::net {

void FakeTransport::on(const std::string& method_and_url, Answer answer) {
  always_[method_and_url] = std::move(answer);
}

void FakeTransport::once(const std::string& method_and_url, Answer answer) {
  queued_[method_and_url].push_back(std::move(answer));
}

// Cleared together, so that an index still names the same request in both lists. Scripts and
// transfers in flight stay.
void FakeTransport::clear_requests() {
  requests_.clear();
  policies_.clear();
}

Result<Response> FakeTransport::send(const Request& request, const Policy& policy) {
  // start() has already recorded a transfer that advance() is answering; recording it here too
  // would count it twice.
  if (!answering_started_) {
    requests_.push_back(request);
    policies_.push_back(policy);
  }
  if (handler) return handler(request, policy);
  const std::string key = request.method + " " + request.url;
  std::optional<Answer> answer;
  // A used-up queue stays in the map, hence the test for empty. With A and B queued and C
  // standing, four requests get A, B, C, C.
  if (auto q = queued_.find(key); q != queued_.end() && !q->second.empty()) {
    answer = std::move(q->second.front());
    q->second.pop_front();
  } else if (auto a = always_.find(key); a != always_.end()) {
    answer = a->second;
  }
  if (!answer) return unscripted(request);
  return deliver(std::move(*answer), request, policy);
}

TransferId FakeTransport::start(const Request& request, const Policy& policy) {
  Started s{next_transfer_id(), request, policy, std::nullopt};
  requests_.push_back(request);
  policies_.push_back(s.policy);
  if (later) s.when = later(request);
  started_.push_back(std::move(s));
  return started_.back().id;
}

void FakeTransport::cancel(TransferId id) {
  const auto it =
      std::find_if(started_.begin(), started_.end(), [id](const Started& s) { return s.id == id; });
  if (it == started_.end()) return;
  started_.erase(it);
  // Kept for the next advance(), so busy() holds until the caller has been told.
  given_up_.push_back({id, Error::cancelled("the request was cancelled")});
}

void FakeTransport::watch(std::vector<pollfd>&, std::optional<std::chrono::milliseconds>& timeout) {
  if (!given_up_.empty() ||
      std::any_of(started_.begin(), started_.end(), [this](const Started& s) { return ready(s); })) {
    timeout = std::chrono::milliseconds(0);
  }
}

std::vector<Finished> FakeTransport::advance(std::span<const pollfd>) {
  std::vector<Finished> out = std::exchange(given_up_, {});
  // One at a time: an answer may start or release others.
  for (std::size_t i = 0; i < started_.size();) {
    if (!ready(started_[i])) {
      ++i;
      continue;
    }
    // Taken out of the list before it is answered, since a handler may call start() or cancel()
    // and move the elements. The index stays put because the next transfer slides into this place.
    Started s = std::move(started_[i]);
    started_.erase(started_.begin() + static_cast<std::ptrdiff_t>(i));
    answering_started_ = true;
    out.push_back({s.id, send(s.request, s.policy)});
    answering_started_ = false;
  }
  return out;
}

bool FakeTransport::busy() const { return !started_.empty() || !given_up_.empty(); }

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
    // A body of exactly the cap passes: with a cap of 10, 10 bytes are delivered and 11 leave an
    // empty body with the error.
    if (answer.body.size() > policy.body_cap) {
      response.body_error = body_cap_error(policy.body_cap);
      return response;
    }
    // Copied into the reserved buffer; moving the string in would lose the spare capacity.
    response.body.reserve(answer.body.size() + kBodyPadding);
    response.body.assign(answer.body);
  }
  response.body_error = std::move(answer.body_error);
  // Reported once, with the whole size, not in pieces.
  if (policy.on_progress && !response.body.empty()) {
    policy.on_progress(response.body.size(), answer.announced_length);
  }
  return response;
}

}  // namespace tarrydex::net
