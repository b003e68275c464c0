// Answers that never end, trickle, or announce more than a call accepts:
// every call of the API client and of the update gives up with an ordinary
// error, soon and in bounded memory, through the real transport against
// local peers. The limits are made small so the table runs in seconds.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "api/client.hpp"
#include "net/curl_transport.hpp"
#include "net/fake_transport.hpp"
#include "support/scripted_server.hpp"
#include "update/installer.hpp"
#include "update/update_lock.hpp"

namespace tarrydex {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedServer;

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;

// Far more than any cap below, and small enough that a transport without
// caps survives it (and fails the memory check) instead of filling the
// machine.
constexpr std::uint64_t kPeerBudget = 96 * kMiB;
// How long a peer keeps trickling or waiting before it gives up itself:
// long enough that only the client's own limits can end a row in time.
constexpr auto kPeerPatience = 25s;

// A memory figure of this process from /proc/self/status, in bytes:
// "VmRSS" now, "VmHWM" the peak since the last reset.
std::uint64_t memory(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0 && line.size() > field.size() && line[field.size()] == ':')
      return std::stoull(line.substr(field.size() + 1)) * kKiB;
  }
  return 0;
}
// Makes the peak start again from the present.
bool reset_peak_rss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

enum class Peer { Endless, Trickle, OversizedLength };

const char* name(Peer p) {
  switch (p) {
    case Peer::Endless:
      return "endless";
    case Peer::Trickle:
      return "trickle";
    case Peer::OversizedLength:
      return "oversized Content-Length";
  }
  return "";
}

// A 200 whose body starts like the real answer (`prefix`) and then goes on
// as `peer` does. `stop` ends every peer at once.
ScriptedServer::Handler hostile(Peer peer, std::string prefix, const std::atomic<bool>& stop) {
  return [peer, prefix, &stop](const httplib::Request&, httplib::Response& res) {
    const auto give_up = std::chrono::steady_clock::now() + kPeerPatience;
    auto waiting = [give_up, &stop] { return !stop && std::chrono::steady_clock::now() < give_up; };
    switch (peer) {
      case Peer::Endless:
        res.set_chunked_content_provider("application/json",
                                         [prefix](std::size_t offset, httplib::DataSink& sink) {
                                           static const std::string spaces(64 * kKiB, ' ');
                                           if (offset == 0) return sink.write(prefix.data(), prefix.size());
                                           if (offset > kPeerBudget) {
                                             sink.done();
                                             return true;
                                           }
                                           return sink.write(spaces.data(), spaces.size());
                                         });
        return;
      case Peer::Trickle:
        res.set_chunked_content_provider("application/json",
                                         [prefix, waiting](std::size_t offset, httplib::DataSink& sink) {
                                           if (offset == 0) return sink.write(prefix.data(), prefix.size());
                                           std::this_thread::sleep_for(50ms);
                                           if (!waiting()) return false;
                                           return sink.write(" ", 1);
                                         });
        return;
      case Peer::OversizedLength:
        res.set_content_provider(std::size_t{1} << 40, "application/json",
                                 [prefix, waiting](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   if (offset == 0) return sink.write(prefix.data(), prefix.size());
                                   while (waiting()) std::this_thread::sleep_for(20ms);
                                   return false;
                                 });
        return;
    }
  };
}

std::unique_ptr<net::CurlTransport> curl() {
  return std::make_unique<net::CurlTransport>(std::move(net::CurlTransport::create()).value());
}

enum class Call { List, Show, Login, Record, Archive };

constexpr std::uint64_t kIdeaCap = 1 * kMiB;
constexpr api::ApiLimits kIdeaLimits{.connect = 10s, .total = 2s, .body_bytes = kIdeaCap};
// The archive announces 512 KiB, so it may be 1 MiB: more than the record's
// 256 KiB, less than the 16 MiB any archive may be. The record's trickle
// ends at its overall limit, before the stall limit that ends the archive's.
constexpr std::uint64_t kArchiveSize = 512 * kKiB;
constexpr update::Limits kUpdateLimits{.connect = 10s,
                                       .stall = 3s,
                                       .min_rate = 1024,
                                       .record_total = 2s,
                                       .record_bytes = 256 * kKiB,
                                       .archive_bytes = 16 * kMiB};

// Runs one call against `origin`; its error, or a note that it succeeded.
Error run(Call call, const std::string& origin) {
  auto transport = curl();
  auto client = api::ApiClient::create(origin + "/api", "tok", *transport, kIdeaLimits);
  if (!client) return std::move(client).error();
  const update::ReleaseServer server{*transport, origin + "/api", kUpdateLimits};
  auto error_of = [](auto result) { return result ? Error("(no error)") : std::move(result).error(); };
  switch (call) {
    case Call::List:
      return error_of(client->list_ideas());
    case Call::Show:
      return error_of(client->show_idea("0b6f8c1e"));
    case Call::Login:
      return error_of(client->login("a@x.test", "pw"));
    case Call::Record:
      return error_of(update::fetch_latest_release(server));
    case Call::Archive: {
      // The cut comes before anything beside the program is touched; the
      // program is a scratch file all the same.
      const auto dir =
          std::filesystem::temp_directory_path() / ("bounded-answers-" + std::to_string(::getpid()));
      std::filesystem::create_directories(dir);
      const auto program = dir / "tarrydex";
      { std::ofstream(program) << "old"; }
      Status installed = Error("(no lock)");
      if (auto lock = update::UpdateLock::acquire(program)) {
        std::FILE* sink = std::tmpfile();
        const Output out(sink, sink, false);
        installed = update::download_and_replace(server, "0.2.0",
                                                 {.sha256 = std::string(64, '0'), .size_bytes = kArchiveSize},
                                                 program, *lock, out);
        std::fclose(sink);
      } else {
        installed = std::move(lock).error();
      }
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
      return error_of(std::move(installed));
    }
  }
  return Error("(no call)");
}

TEST(BoundedAnswers, EveryCallGivesUpSoonWithAnOrdinaryErrorAndBoundedMemory) {
  struct Row {
    Call call;
    Peer peer;
    std::string message;
    std::string cause;  // the innermost cause, or a part of it
  };
  const std::string ideas = "Failed to parse ideas response";
  const std::string record = "Failed to parse release info";
  const std::string download = "Failed to read download";
  const std::string idea_cap = net::body_cap_error(kIdeaCap);
  const std::string record_cap = net::body_cap_error(kUpdateLimits.record_bytes);
  const std::string archive_cap = net::body_cap_error(2 * kArchiveSize);
  const Row rows[] = {
      {Call::List, Peer::Endless, ideas, idea_cap},
      {Call::List, Peer::Trickle, ideas, "timed out"},
      {Call::List, Peer::OversizedLength, ideas, idea_cap},
      {Call::Show, Peer::Endless, "Failed to parse idea response", idea_cap},
      {Call::Login, Peer::OversizedLength, "Failed to parse login response", idea_cap},
      {Call::Record, Peer::Endless, record, record_cap},
      {Call::Record, Peer::Trickle, record, "timed out"},
      {Call::Record, Peer::OversizedLength, record, record_cap},
      {Call::Archive, Peer::Endless, download, archive_cap},
      {Call::Archive, Peer::Trickle, download, "too slow"},
      {Call::Archive, Peer::OversizedLength, download, archive_cap},
  };
  for (const Row& row : rows) {
    const std::string label = row.message + ", " + name(row.peer);
    std::atomic<bool> stop{false};
    const std::string prefix = row.call == Call::Record ? R"({"version":)" : R"({"data":[)";
    ScriptedServer server(hostile(row.peer, prefix, stop));
    ASSERT_TRUE(reset_peak_rss());
    const std::uint64_t before = memory("VmRSS");
    ASSERT_GT(before, 0u) << "no memory figures to check against";
    const auto start = std::chrono::steady_clock::now();
    const Error e = run(row.call, server.origin());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::uint64_t peak = memory("VmHWM");
    const std::uint64_t grown = peak - std::min(before, peak);
    stop = true;

    EXPECT_EQ(e.message(), row.message) << label << ": " << e.report();
    EXPECT_FALSE(e.api_kind().has_value()) << label << ": a parse failure, so the cache may answer";
    ASSERT_FALSE(e.causes().empty()) << label;
    EXPECT_NE(e.causes().back().find(row.cause), std::string::npos) << label << ": " << e.report();
    EXPECT_LT(seconds, 10.0) << label;
    // The cap is at most 1 MiB: with its buffer and the transport's own,
    // the call stays far below the peer's budget.
    EXPECT_LT(grown, 24 * kMiB) << label;
  }
}

// The scripted transport keeps the same rule, for the tests above the HTTP
// layer: an answer larger than the call's cap arrives as a body error.
TEST(BoundedAnswers, TheScriptedTransportRefusesWhatTheCallWouldNotRead) {
  net::FakeTransport fake;
  net::FakeTransport::Answer big;
  big.body = std::string(2048, ' ');
  fake.on("GET https://svc.test/x", big);
  net::Request req;
  req.method = "GET";
  req.url = "https://svc.test/x";
  net::Policy policy;
  policy.body_cap = 2047;
  auto refused = fake.send(req, policy);
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused->status, 200);
  EXPECT_EQ(refused->body, "");
  EXPECT_EQ(refused->body_error, net::body_cap_error(2047));
  policy.body_cap = 2048;
  auto taken = fake.send(req, policy);
  ASSERT_TRUE(taken.ok());
  EXPECT_EQ(taken->body.size(), 2048u);
  EXPECT_FALSE(taken->body_error.has_value());
}

}  // namespace
}  // namespace tarrydex
