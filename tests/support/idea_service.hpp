// The one in-memory idea service of the tests: it answers a test context's
// requests from a list of ideas that the test sets and reads back, or only
// from the answers a test scripted, every other route unreachable.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/models.hpp"
#include "net/fake_transport.hpp"
#include "net/transport.hpp"
#include "support/test_context.hpp"

namespace tarrydex::testing {

// The service's idea endpoints over a list of ideas: the list, a search
// over titles and contents, one idea by uuid, and the done toggle. Every
// request is recorded.
class IdeaService {
 public:
  explicit IdeaService(TestContext& t);

  // What answers a request on a route that answer() did not script: the
  // ideas below, or nothing at all, as a service that cannot be reached.
  enum class Unscripted { FromIdeas, Unreachable };
  Unscripted unscripted = Unscripted::FromIdeas;

  std::vector<Idea> ideas;
  // Every request fails as an unreachable service would, with this reason.
  bool down = false;
  std::string down_reason = "Could not connect to server";
  // The list is answered with this status (and an empty object) instead.
  std::optional<long> list_status;
  // "GET /ideas", "POST /ideas/{uuid}/complete", ... (below the base URL),
  // as they arrive: a started transfer's when it starts.
  std::vector<std::string> requests;
  // Called with each request as it is answered (a started transfer's when
  // its answer is made), before it is.
  std::function<void(const std::string&)> on_request;
  // The next this many transfers the application starts stall, as a
  // service that never answers: only giving the call up ends them.
  int stalls = 0;
  // A stalled request is carried out before it stalls, as when the answer
  // is what gets lost: a toggle given up has then flipped the idea.
  bool stall_after_applying = false;
  // When set as a transfer starts, it is answered only once this says the
  // answer may come (it is asked at each turn of the application's loop).
  std::function<bool()> answer_when;

  // Answers a route with this status and body (or failure) from now on,
  // whatever the ideas say. A route is "METHOD /path" below the base URL and
  // then answers whatever the query; "METHOD /path?query" answers only that
  // query, and comes first.
  void answer(const std::string& route, long status, std::string body);
  void answer(const std::string& route, net::FakeTransport::Answer answer);

  int count(const std::string& request) const;

 private:
  Result<net::Response> handle(const net::Request& request, const net::Policy& policy);
  std::optional<net::FakeTransport::Answer> scripted(const std::string& route,
                                                     const std::string& query) const;
  std::optional<net::FakeTransport::Answer> carry_out(const std::string& method, const std::string& path,
                                                      const std::string& query);
  net::FakeTransport& transport_;
  std::string base_;
  std::map<std::string, net::FakeTransport::Answer> scripted_;
};

}  // namespace tarrydex::testing
