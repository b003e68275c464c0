// Transfers started without waiting, driven by the caller's own poll(2) as
// the application's loop drives them: several at once over libcurl's multi
// interface, each handed back as send() would have returned it, and one
// given up ending at once as cancelled.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>

#include <chrono>
#include <map>
#include <thread>

#include "net/curl_transport.hpp"
#include "net/debug_transport.hpp"
#include "net/fake_transport.hpp"
#include "support/scripted_server.hpp"

namespace tarrydex::net {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedServer;

// Polls and advances until every transfer has been handed back (or a
// minute passed), the way a loop over the terminal and the service does.
std::map<TransferId, Result<Response>> drive(Transport& t, std::chrono::milliseconds limit = 60s) {
  std::map<TransferId, Result<Response>> out;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (t.busy() && std::chrono::steady_clock::now() < end) {
    std::vector<pollfd> fds;
    std::optional<std::chrono::milliseconds> timeout;
    t.watch(fds, timeout);
    const int ms = timeout ? static_cast<int>(std::min<std::int64_t>(timeout->count(), 1000)) : 1000;
    ::poll(fds.data(), fds.size(), ms);
    for (Finished& f : t.advance(fds)) out.emplace(f.id, std::move(f.response));
  }
  return out;
}

Request get(const std::string& url) {
  Request r;
  r.method = "GET";
  r.url = url;
  return r;
}

TEST(Transfers, SeveralRunAtOnceAndEachIsHandedBackWhole) {
  ScriptedServer server([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/slow") std::this_thread::sleep_for(600ms);
    res.status = req.path == "/missing" ? 404 : 200;
    res.set_content(req.method == "POST" ? "posted:" + req.body : "body of " + req.path, "text/plain");
  });
  auto transport = CurlTransport::create();
  ASSERT_TRUE(transport) << transport.error().message();
  Policy policy;
  policy.total_timeout = 10s;

  const auto started = std::chrono::steady_clock::now();
  const TransferId slow = transport->start(get(server.origin() + "/slow"), policy);
  const TransferId slow_too = transport->start(get(server.origin() + "/slow"), policy);
  const TransferId missing = transport->start(get(server.origin() + "/missing"), policy);
  Request post = get(server.origin() + "/post");
  post.method = "POST";
  post.body = "a=1";
  post.headers.emplace_back("content-type", "text/plain");
  const TransferId posted = transport->start(post, policy);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 300ms) << "start() does not wait";
  EXPECT_TRUE(transport->busy());

  auto done = drive(*transport);
  // Side by side: two slow answers in about the time of one.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1100ms);
  ASSERT_EQ(done.size(), 4u);
  ASSERT_TRUE(done.at(slow)) << done.at(slow).error().message();
  EXPECT_EQ(done.at(slow)->status, 200);
  EXPECT_EQ(done.at(slow)->body, "body of /slow");
  ASSERT_TRUE(done.at(slow_too));
  EXPECT_EQ(done.at(missing)->status, 404);
  EXPECT_EQ(done.at(posted)->body, "posted:a=1");
  EXPECT_FALSE(transport->busy());

  // Nothing listening: the failure as send() reports it.
  const TransferId refused = transport->start(get("http://127.0.0.1:1/x"), policy);
  auto failed = drive(*transport);
  ASSERT_EQ(failed.count(refused), 1u);
  EXPECT_FALSE(failed.at(refused));
  EXPECT_EQ(failed.at(refused).error().message(),
            transport->send(get("http://127.0.0.1:1/x"), policy).error().message());
}

TEST(Transfers, OneGivenUpEndsAtOnceAsCancelledAndTheOthersGoOn) {
  ScriptedServer server([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/never") std::this_thread::sleep_for(1500ms);
    res.set_content("ok", "text/plain");
  });
  auto transport = CurlTransport::create();
  ASSERT_TRUE(transport);
  Policy policy;
  policy.total_timeout = 10s;
  const TransferId stuck = transport->start(get(server.origin() + "/never"), policy);
  const TransferId quick = transport->start(get(server.origin() + "/quick"), policy);
  // Let both get going, then give the stuck one up.
  auto first = drive(*transport, 500ms);
  EXPECT_EQ(first.count(stuck), 0u);
  const auto cancelled_at = std::chrono::steady_clock::now();
  transport->cancel(stuck);
  auto rest = drive(*transport);
  first.merge(rest);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 500ms);
  ASSERT_EQ(first.count(stuck), 1u);
  EXPECT_FALSE(first.at(stuck));
  EXPECT_TRUE(first.at(stuck).error().is_cancelled());
  ASSERT_EQ(first.count(quick), 1u);
  EXPECT_EQ(first.at(quick)->body, "ok");
  transport->cancel(stuck);  // over already: nothing
  EXPECT_FALSE(transport->busy());
}

// TARRYDEX_DEBUG=api's transport: a line for each request, sent or
// started, once it is over; never a header or a body.
TEST(Transfers, TheDebugTransportWritesALinePerRequestAndNoSecret) {
  FakeTransport fake;
  FakeTransport::Answer ok;
  ok.status = 200;
  ok.body = "{\"data\":\"private ideas\"}";
  fake.on("POST https://svc.test/api/login", ok);
  fake.on("GET https://svc.test/api/ideas?q=a+b", ok);
  std::vector<std::string> lines;
  DebugTransport debug(fake, [&lines](std::string_view line) { lines.emplace_back(line); });

  Request login = get("https://svc.test/api/login");
  login.method = "POST";
  login.body = "{\"password\":\"hunter2\"}";
  login.headers.emplace_back("Authorization", "Bearer secret-token");
  ASSERT_TRUE(debug.send(login, Policy{}));
  (void)debug.start(get("https://svc.test/api/ideas?q=a+b"), Policy{});
  (void)debug.start(get("https://svc.test/api/nowhere"), Policy{});
  std::size_t handed = 0;
  while (debug.busy()) handed += debug.advance({}).size();
  EXPECT_EQ(handed, 2u);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("debug: POST https://svc.test/api/login → 200 OK, 24 bytes, ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("debug: GET https://svc.test/api/ideas?q=a+b → 200 OK, 24 bytes, ", 0), 0u)
      << lines[1];
  EXPECT_EQ(lines[2].rfind("debug: GET https://svc.test/api/nowhere → failed (", 0), 0u) << lines[2];
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.ends_with(" ms\n")) << line;
    for (const char* secret : {"hunter2", "secret-token", "private ideas"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace tarrydex::net
