// The `update` command run in-process: what it sends and the policy it sends
// it by (through a fake transport), and the real transport against local
// peers that redirect, go silent or stall, under limits short enough for a
// test. Nothing here gets as far as replacing an executable: every install
// is refused before the file system is touched.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "cli/commands.hpp"
#include "cli/update.hpp"
#include "support/scripted_server.hpp"
#include "support/test_context.hpp"
#include "update/digest.hpp"

namespace tarrydex {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedServer;
using testing::TestContext;
using testing::TestContextOptions;

constexpr const char* kPlatform = "x86_64-unknown-linux-gnu";
const std::string kAvailable = "Update available: v0.1.10 → v0.2.0\n";
const std::string kDownloading = "Downloading v0.2.0 for x86_64-unknown-linux-gnu...\n";

// A release record for 0.2.0 whose digest no download will match.
std::string latest_json(const std::string& digest = std::string(64, '0'), std::uint64_t size = 5) {
  return R"({"version":"0.2.0","platforms":{")" + std::string(kPlatform) + R"(":{"sha256":")" + digest +
         R"(","size_bytes":)" + std::to_string(size) + "}}}";
}

std::string mismatch(const std::string& body) {
  return "Error: SHA256 mismatch: expected " + std::string(64, '0') + ", got " + *update::sha256_hex(body) +
         ". Download may be corrupted.\n";
}

using Answer = net::FakeTransport::Answer;

Answer answer(long status, std::string body) {
  Answer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}
// The status arrived, then the body broke off.
Answer broken_off(long status, std::string body, std::string why) {
  Answer a = answer(status, std::move(body));
  a.body_error = std::move(why);
  return a;
}
Answer no_response(std::string why) {
  Answer a;
  a.failure = std::move(why);
  return a;
}

std::string report(const Status& s) { return s ? std::string("(success)") : s.error().report(); }

// The limit these tests inject, and how long a request may take under it:
// the transport judges silence by the rate over its last few seconds, so a
// stall after a burst of bytes is noticed a few seconds late. The peers give
// up well after that, so a request without the limit fails the time check
// rather than hanging the suite.
constexpr update::Limits kShortLimits{.connect = 10s, .stall = 1s};
constexpr double kWithinSeconds = 15.0;
constexpr auto kPeersGiveUpAfter = 30s;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(UpdateCommand, BothRequestsGoThroughTheContextTransportWithTheUpdatePolicy) {
  TestContext t;
  t.transport().on("GET " + t.url("/cli/latest"), answer(200, latest_json()));
  t.transport().on("GET " + t.url("/cli/download/0.2.0/x86_64-unknown-linux-gnu"), answer(200, "bytes"));
  ASSERT_TRUE(t.tokens().store("secret-token"));

  auto r = cli::run_update({}, t.ctx());
  EXPECT_EQ(report(r), mismatch("bytes"));
  EXPECT_EQ(t.out_text(), kAvailable + kDownloading);
  EXPECT_EQ(*t.tokens().get().value(), "secret-token");

  const auto& requests = t.transport().requests();
  const auto& policies = t.transport().policies();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].url, t.url("/cli/latest"));
  EXPECT_EQ(requests[1].url, t.url("/cli/download/0.2.0/x86_64-unknown-linux-gnu"));
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "GET");
    const std::vector<std::pair<std::string, std::string>> only_agent{{"User-Agent", "tarrydex"}};
    EXPECT_EQ(requests[i].headers, only_agent) << "no token, request " << i;
    EXPECT_FALSE(requests[i].body.has_value());
    // The API client's connect limit, and a minute under 1 KiB a second
    // (silence included) ends either request.
    const net::Policy& p = policies[i];
    EXPECT_EQ(p.connect_timeout, 10s) << i;
    EXPECT_EQ(p.stall_timeout, 60s) << i;
    EXPECT_EQ(p.min_bytes_per_second, 1024) << i;
    // Redirects are followed, but from this https base only to https.
    EXPECT_TRUE(p.follow_redirects) << i;
    EXPECT_EQ(p.max_redirects, 10) << i;
    EXPECT_TRUE(p.https_only) << i;
    EXPECT_FALSE(p.keep_going) << i;
  }
  EXPECT_FALSE(policies[0].on_progress) << "the check draws no bar";
  EXPECT_TRUE(policies[1].on_progress) << "the download feeds the bar";
  // The record is small and has 30 s in all, as the idea calls do; a slow
  // download may take as long as bytes keep coming at a useful rate.
  EXPECT_EQ(policies[0].total_timeout, 30s);
  EXPECT_EQ(policies[0].body_cap, std::uint64_t{1} << 20);
  EXPECT_EQ(policies[1].total_timeout.count(), 0);
}

// The archive may be twice its announced size, never more than 256 MiB,
// and never less than the record's 1 MiB (a refusal's page still fits).
TEST(UpdateCommand, TheArchiveIsCutAtTwiceItsAnnouncedSize) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {5, kMiB}, {4 * kMiB, 8 * kMiB}, {128 * kMiB, 256 * kMiB}, {200 * kMiB, 256 * kMiB}, {0, 256 * kMiB},
  };
  for (const auto& [size, cap] : cases) {
    TestContext t;
    t.transport().on("GET " + t.url("/cli/latest"), answer(200, latest_json(std::string(64, '0'), size)));
    t.transport().on("GET " + t.url("/cli/download/0.2.0/x86_64-unknown-linux-gnu"), answer(200, "bytes"));
    (void)cli::run_update({}, t.ctx());
    ASSERT_EQ(t.transport().policies().size(), 2u) << size;
    EXPECT_EQ(t.transport().policies()[1].body_cap, cap) << size;
  }
  // An archive past its cap is not read: a body error, under the usual context.
  TestContext t;
  t.transport().on("GET " + t.url("/cli/latest"), answer(200, latest_json(std::string(64, '0'), kMiB)));
  t.transport().on("GET " + t.url("/cli/download/0.2.0/x86_64-unknown-linux-gnu"),
                   answer(200, std::string(2 * kMiB + 1, 'x')));
  EXPECT_EQ(
      report(cli::run_update({}, t.ctx())),
      "Error: Failed to read download\n\nCaused by:\n    the answer is larger than the 2097152 bytes this "
      "request accepts\n");
}

TEST(UpdateCommand, TransportFailuresUnderTheUpdatesOwnContexts) {
  const Answer good_latest = answer(200, latest_json());
  struct Case {
    const char* what;
    Answer latest;
    Answer download;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"no answer to the check",
       no_response("Connection timed out after 10001 milliseconds"),
       {},
       "",
       "Error: Failed to reach update server\n\nCaused by:\n    Connection timed out after 10001 "
       "milliseconds\n"},
      {"check body broke off",
       broken_off(200, R"({"vers)", "Operation too slow"),
       {},
       "",
       "Error: Failed to parse release info\n\nCaused by:\n    Operation too slow\n"},
      {"no answer to the download", good_latest, no_response("Connection refused"), kAvailable + kDownloading,
       "Error: Failed to download release\n\nCaused by:\n    Connection refused\n"},
      {"download body broke off", good_latest, broken_off(200, "par", "Operation too slow"),
       kAvailable + kDownloading, "Error: Failed to read download\n\nCaused by:\n    Operation too slow\n"},
      {"refusal whose body broke off", good_latest, broken_off(503, "par", "Recv failure"),
       kAvailable + kDownloading, "Error: Download failed (503 Service Unavailable): \n"},
  };
  for (const auto& c : cases) {
    TestContext t;
    t.transport().on("GET " + t.url("/cli/latest"), c.latest);
    t.transport().on("GET " + t.url("/cli/download/0.2.0/x86_64-unknown-linux-gnu"), c.download);
    auto r = cli::run_update({}, t.ctx());
    EXPECT_EQ(report(r), c.err) << c.what;
    EXPECT_EQ(t.out_text(), c.out) << c.what;
    EXPECT_EQ(t.err_text(), "") << c.what;
    const bool checked = !c.out.empty();
    EXPECT_EQ(std::filesystem::exists(t.root() / "home/.cache/tarrydex-cli/latest_version"), checked)
        << c.what;
  }
}

// A loopback port that completes the TCP handshake (the kernel's backlog
// does) but whose owner never accepts, so nothing is ever sent back. After
// `give_up_after` the listener shuts down, which resets the waiting
// connection.
class SilentPeer {
 public:
  explicit SilentPeer(std::chrono::seconds give_up_after) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    watchdog_ = std::thread([this, give_up_after] {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait_for(lock, give_up_after, [this] { return done_; });
      ::shutdown(fd_, SHUT_RDWR);
    });
  }
  ~SilentPeer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread watchdog_;
};

TEST(UpdateOverTheNetwork, CheckAgainstAPeerThatNeverAnswersGivesUpAtTheStallLimit) {
  SilentPeer peer(kPeersGiveUpAfter);
  ASSERT_GT(peer.port(), 0);
  TestContext t(
      {.base_url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/api", .real_transport = true});
  const auto start = std::chrono::steady_clock::now();
  auto r = cli::run_update({.check = true}, t.ctx(), kShortLimits);
  const double seconds = seconds_since(start);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Failed to reach update server");
  ASSERT_EQ(r.error().causes().size(), 1u);
  EXPECT_EQ(r.error().causes()[0].find('\n'), std::string::npos) << r.error().causes()[0];
  EXPECT_GE(seconds, 0.9) << "gave up before the limit: " << r.error().causes()[0];
  EXPECT_LT(seconds, kWithinSeconds) << "the stall limit, not the peer, ended the wait: "
                                     << r.error().causes()[0];
  EXPECT_EQ(t.out_text(), "");
  EXPECT_FALSE(std::filesystem::exists(t.root() / "home/.cache/tarrydex-cli/latest_version"));
}

// Holds a scripted server's handler until the test lets it go, or the peer
// gives up.
class Gate {
 public:
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, kPeersGiveUpAfter, [this] { return open_; });
  }
  void open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Opens the gate before the server (declared earlier) is stopped.
struct OpenOnExit {
  Gate& gate;
  ~OpenOnExit() { gate.open(); }
};

TEST(UpdateOverTheNetwork, SilenceBeforeOrAfterTheStatusEndsEachRequestUnderItsContext) {
  enum class Fault { SilentBeforeStatus, StallsAfterStatus };
  struct Case {
    const char* what;
    std::string faulty_path;
    Fault fault;
    std::string out;
    std::string message;
  };
  const std::string download_path = std::string("/api/cli/download/0.2.0/") + kPlatform;
  const Case cases[] = {
      {"check, silent", "/api/cli/latest", Fault::SilentBeforeStatus, "", "Failed to reach update server"},
      {"check, stalls", "/api/cli/latest", Fault::StallsAfterStatus, "", "Failed to parse release info"},
      {"download, silent", download_path, Fault::SilentBeforeStatus, kAvailable + kDownloading,
       "Failed to download release"},
      {"download, stalls", download_path, Fault::StallsAfterStatus, kAvailable + kDownloading,
       "Failed to read download"},
  };
  for (const auto& c : cases) {
    Gate gate;
    ScriptedServer server([&](const httplib::Request& req, httplib::Response& res) {
      if (req.path != c.faulty_path) {
        res.set_content(latest_json(), "application/json");
        return;
      }
      if (c.fault == Fault::SilentBeforeStatus) {
        gate.wait();
        return;
      }
      // A few bytes of an announced kilobyte, then nothing.
      res.set_content_provider(1000, "application/octet-stream",
                               [&gate](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write("0123456789", 10);
                                 gate.wait();
                                 return false;
                               });
    });
    OpenOnExit release{gate};
    TestContext t({.base_url = server.origin() + "/api", .real_transport = true});
    const auto start = std::chrono::steady_clock::now();
    auto r = cli::run_update({}, t.ctx(), kShortLimits);
    const double seconds = seconds_since(start);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message(), c.message) << c.what;
    EXPECT_EQ(r.error().causes().size(), 1u) << c.what;
    EXPECT_LT(seconds, kWithinSeconds) << c.what << ": " << r.error().report();
    EXPECT_EQ(t.out_text(), c.out) << c.what;
  }
}

TEST(UpdateOverTheNetwork, RedirectsAreFollowedForTheCheckAndTheDownload) {
  const std::string download_path = std::string("/api/cli/download/0.2.0/") + kPlatform;
  ScriptedServer server([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/api/cli/latest") {
      res.status = 302;
      res.set_header("Location", "/mirror/latest.json");
    } else if (req.path == "/mirror/latest.json") {
      res.set_content(latest_json(), "application/json");
    } else if (req.path == download_path) {
      res.status = 307;
      res.set_header("Location", "/mirror/release.tar.gz");
    } else if (req.path == "/mirror/release.tar.gz") {
      res.set_content("mirrored bytes", "application/gzip");
    } else {
      res.status = 404;
    }
  });
  TestContext t({.base_url = server.origin() + "/api", .real_transport = true});
  auto r = cli::run_update({}, t.ctx());
  // The digest is that of the redirect target's body.
  EXPECT_EQ(report(r), mismatch("mirrored bytes"));
  EXPECT_EQ(t.out_text(), kAvailable + kDownloading);
  std::vector<std::string> targets;
  for (const auto& req : server.requests()) {
    targets.push_back(req.target);
    ASSERT_NE(req.header("User-Agent"), nullptr);
    EXPECT_EQ(*req.header("User-Agent"), "tarrydex");
    EXPECT_EQ(req.header("Authorization"), nullptr);
  }
  EXPECT_EQ(targets, (std::vector<std::string>{"/api/cli/latest", "/mirror/latest.json", download_path,
                                               "/mirror/release.tar.gz"}));
}

}  // namespace
}  // namespace tarrydex
