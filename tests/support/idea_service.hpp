// The one in-memory idea service of the tests: it answers a test context's
// requests from a list of ideas that the test sets and reads back.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/models.hpp"
#include "net/transport.hpp"
#include "support/test_context.hpp"

namespace tarrydex::testing {

// The service's idea endpoints over a list of ideas: the list, a search
// over titles and contents, one idea by uuid, and the done toggle. Every
// request is recorded.
class IdeaService {
 public:
  explicit IdeaService(TestContext& t);

  std::vector<Idea> ideas;
  // Every request fails as an unreachable service would.
  bool down = false;
  // The list is answered with this status (and an empty object) instead.
  std::optional<long> list_status;
  // "GET /ideas", "POST /ideas/{uuid}/complete", ... (below the base URL).
  std::vector<std::string> requests;
  // Called with each request as it arrives, before it is answered.
  std::function<void(const std::string&)> on_request;
  // The next this many requests stall, as a service that never answers: the
  // call asks the caller's keep_going until it says stop, and is cancelled.
  int stalls = 0;
  // A stalled request is carried out before it stalls, as when the answer
  // is what gets lost: a toggle given up has then flipped the idea.
  bool stall_after_applying = false;
  // The next this many requests look at the caller's keys once (the keys
  // typed so far are read) before they are answered as usual.
  int slow = 0;
  // When set, every request keeps asking the caller's keep_going (which
  // reads the keys typed so far) until this says the answer may come; if
  // keep_going says stop first, the request is cancelled.
  std::function<bool()> answer_when;

  // Answers "METHOD /path" (below the base URL, the query left out) with
  // this status and body from now on, whatever the ideas say.
  void answer(const std::string& route, long status, std::string body);

  int count(const std::string& request) const;

 private:
  Result<net::Response> handle(const net::Request& request, const net::Policy& policy);
  net::Response carry_out(const std::string& method, const std::string& path, const std::string& query);
  std::string base_;
  std::map<std::string, net::Response> scripted_;
};

}  // namespace tarrydex::testing
