/*
 * Answers a test context's requests from memory by installing two callbacks on its fake transport.
 * The `later` callback sees a started transfer first, records it and decides whether it stalls or
 * waits; `handle` then produces the answer, and also records requests that did not pass through
 * `later`. Both reach `carry_out`, which tries scripted answers before it reads or changes
 * `ideas`. Tests steer it through the public fields, which are read anew on each request.
 */
#include "support/idea_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "support/ideas.hpp"

namespace tarrydex::testing {
namespace {

// A '%' with fewer than two characters after it is copied as it stands. Otherwise the pair must
// start with a hex digit, since std::stoi throws when it can convert nothing. "a+b%21" gives "a
// b!".
std::string form_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string lower(std::string s) {
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
  // of non-ASCII text can be where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

net::FakeTransport::Answer respond(long status, std::string body) {
  net::FakeTransport::Answer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

}  // namespace

namespace {

// The route of a request below the base URL ("/ideas/search") and its query.
std::pair<std::string, std::string> route_of(const std::string& url, const std::string& base) {
  // Drops as many characters as the base has without comparing them, so the URL must begin with
  // it. What remains, "/ideas/search?q=a", splits into "/ideas/search" and "q=a".
  std::string path = url.substr(base.size());
  const std::string query = path.find('?') == std::string::npos ? "" : path.substr(path.find('?') + 1);
  return {path.substr(0, path.find('?')), query};
}

}  // namespace

IdeaService::IdeaService(TestContext& t) : transport_(t.transport()), base_(t.url("")) {
  // Both callbacks capture `this`, so the service must stay alive and at the same address for as
  // long as the transport may call them.
  t.transport().handler = [this](const net::Request& request, const net::Policy& policy) {
    return handle(request, policy);
  };
  // A transfer the application starts waits as the service makes it wait.
  // It arrives when it is started, and is recorded then.
  t.transport().later = [this](const net::Request& request) -> std::optional<net::FakeTransport::Condition> {
    const auto [path, query] = route_of(request.url, base_);
    requests.push_back(request.method + " " + path);
    if (stalls > 0) {
      --stalls;
      // The answer is discarded; only the effect on `ideas` counts. A scripted route has none,
      // because `carry_out` returns before the toggle.
      if (stall_after_applying) (void)carry_out(request.method, path, query);
      return net::FakeTransport::Condition{};  // never: only a cancel ends it
    }
    if (answer_when) return answer_when;
    return std::nullopt;
  };
}

void IdeaService::answer(const std::string& route, long status, std::string body) {
  answer(route, respond(status, std::move(body)));
}

void IdeaService::answer(const std::string& route, net::FakeTransport::Answer answer) {
  scripted_[route] = std::move(answer);
}

int IdeaService::count(const std::string& request) const {
  // Matches the whole string, and requests are recorded without their query: count "GET
  // /ideas/search", not "GET /ideas/search?q=a".
  return static_cast<int>(std::count(requests.begin(), requests.end(), request));
}

Result<net::Response> IdeaService::handle(const net::Request& request, const net::Policy& policy) {
  const auto [path, query] = route_of(request.url, base_);
  // A started transfer was already recorded by `later`; without this check it would be counted
  // twice.
  if (!transport_.answering_started()) requests.push_back(request.method + " " + path);
  if (on_request) on_request(request.method + " " + path);
  // Checked after recording and `on_request`, so failed requests are still counted and the
  // callback can set `down` for the very request it sees. It also overrides scripted answers.
  if (down) return Error(down_reason);
  auto answer = carry_out(request.method, path, query);
  if (!answer) return net::FakeTransport::unscripted(request);
  return net::FakeTransport::deliver(std::move(*answer), request, policy);
}

std::optional<net::FakeTransport::Answer> IdeaService::scripted(const std::string& route,
                                                                const std::string& query) const {
  if (!query.empty()) {
    if (auto it = scripted_.find(route + "?" + query); it != scripted_.end()) return it->second;
  }
  if (auto it = scripted_.find(route); it != scripted_.end()) return it->second;
  return std::nullopt;
}

std::optional<net::FakeTransport::Answer> IdeaService::carry_out(const std::string& method,
                                                                 const std::string& path,
                                                                 const std::string& query) {
  if (auto answer = scripted(method + " " + path, query)) return answer;
  if (unscripted == Unscripted::Unreachable) return std::nullopt;
  if (method == "GET" && path == "/ideas") {
    if (list_status) return respond(*list_status, "{}");
    return respond(200, data_of(ideas));
  }
  if (method == "GET" && path == "/ideas/search") {
    // Everything after the first '=' is the search term. With no '=', npos + 1 wraps to 0 and the
    // whole query is used. An empty term matches every idea.
    const std::string q = lower(form_decode(query.substr(query.find('=') + 1)));
    std::vector<Idea> found;
    for (const Idea& idea : ideas) {
      if (lower(std::string(idea.summary_title().value_or(""))).find(q) != std::string::npos ||
          lower(std::string(idea.content())).find(q) != std::string::npos)
        found.push_back(idea);
    }
    return respond(200, data_of(found));
  }
  const std::string prefix = "/ideas/";
  const std::string complete = "/complete";
  if (method == "GET" && path.starts_with(prefix)) {
    for (const Idea& idea : ideas) {
      if (idea.uuid() == path.substr(prefix.size())) return respond(200, data_one(idea));
    }
  }
  if (method == "POST" && path.starts_with(prefix) && path.ends_with(complete)) {
    // For "/ideas/abc/complete" the length is 19 - 7 - 9 = 3, which leaves "abc".
    const std::string uuid = path.substr(prefix.size(), path.size() - prefix.size() - complete.size());
    for (Idea& idea : ideas) {
      if (idea.uuid() != uuid) continue;
      idea.set_completed_at(idea.is_done() ? std::nullopt
                                           : std::optional<std::string_view>("2025-03-10T12:00:00.000000Z"));
      return respond(200, data_one(idea));
    }
  }
  return respond(404, "{\"message\":\"Not found\"}");
}

}  // namespace tarrydex::testing
