// The `update` command run in-process: what it sends and the policy it sends
// it by (through a fake transport), the real transport against local peers
// that redirect, go silent or stall, under limits short enough for a test,
// and installs of small stand-in releases into a temporary directory.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "cli/update.hpp"
#include "support/process.hpp"
#include "support/release_signing.hpp"
#include "support/scripted_server.hpp"
#include "support/test_context.hpp"
#include "update/digest.hpp"
#include "update/update_lock.hpp"

namespace tarrydex {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedServer;
using testing::TestContext;
using testing::TestContextOptions;

// Each test runs cli::run_update in a TestContext and compares the error report, the printed text
// and the files left behind. Policy and failure tests register answers by method and URL in the
// fake transport; network tests point the real one at SilentPeer or ScriptedServer on the
// loopback. The Install fixture goes further: it packs and signs a release, then injects hooks for
// the program's path, its package owner and the trial run. Where a test needs a full download but
// no install, the record's zero digest ends the update in a mismatch. The expected strings take
// the running version to be 0.1.10.
constexpr const char* kPlatform = "x86_64-unknown-linux-gnu";
const std::string kAvailable = "Update available: v0.1.10 → v0.2.0\n";
const std::string kDownloading = "Downloading v0.2.0 for x86_64-unknown-linux-gnu...\n";

// A release record for 0.2.0 whose digest no download will match.
std::string latest_json(const std::string& digest = std::string(64, '0'), std::uint64_t size = 5) {
  // The record has no signature, yet the tests using it expect the digest mismatch, so they also
  // fix that the digest is compared before a missing signature is reported. The size of 5 is the
  // length of the body "bytes".
  return R"({"version":"0.2.0","platforms":{")" + std::string(kPlatform) + R"(":{"sha256":")" + digest +
         R"(","size_bytes":)" + std::to_string(size) + "}}}";
}

// The expected side is latest_json's default digest. The other is computed from the body given
// here, so a matching message proves which bytes the update hashed.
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
// Sets only the failure, so the request ends before there is a status; broken_off is the
// counterpart for a failure after it.
Answer no_response(std::string why) {
  Answer a;
  a.failure = std::move(why);
  return a;
}

// Turns a success into text as well, so an update that passes by surprise shows up as a readable
// difference and no error is read from a Status that has none.
std::string report(const Status& s) { return s ? std::string("(success)") : s.error().report(); }

// The limit these tests inject, and how long a request may take under it:
// the transport judges silence by the rate over its last few seconds, so a
// stall after a burst of bytes is noticed a few seconds late. The peers give
// up well after that, so a request without the limit fails the time check
// rather than hanging the suite.
constexpr update::Limits kShortLimits{.connect = 10s, .stall = 1s};
// Lies between the two ends: well over the 1 s stall limit plus its few seconds of lag, and half
// the 30 s after which the peers let go. A request that ends in time was therefore ended by the
// client's own limits.
constexpr double kWithinSeconds = 15.0;
constexpr auto kPeersGiveUpAfter = 30s;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A token is stored first, so that its absence from the requests means something, and so that the
// test can see that a failed update leaves the login alone.
TEST(UpdateCommand, BothRequestsGoThroughTheContextTransportWithTheUpdatePolicy) {
  TestContext t;
  t.transport().on("GET " + t.url("/cli/latest"), answer(200, latest_json()));
  t.transport().on("GET " + t.url("/cli/download/0.2.0/x86_64-unknown-linux-gnu"), answer(200, "bytes"));
  ASSERT_TRUE(t.tokens().store("secret-token"));

  auto r = cli::run_update({}, t.ctx());
  // The mismatch is the expected end: it shows that the download's body arrived whole and was
  // hashed, while nothing gets installed.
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
    // The header list is compared as a whole, so an added Authorization header fails here just as
    // a missing agent would.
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
  }
  EXPECT_FALSE(policies[0].on_progress) << "the check draws no bar";
  EXPECT_TRUE(policies[1].on_progress) << "the download feeds the bar";
  // The record is small and has 30 s in all, as the idea calls do; a slow
  // download may take as long as bytes keep coming at a useful rate.
  EXPECT_EQ(policies[0].total_timeout, 30s);
  // 1 << 20 is 1048576 bytes, 1 MiB.
  EXPECT_EQ(policies[0].body_cap, std::uint64_t{1} << 20);
  EXPECT_EQ(policies[1].total_timeout.count(), 0);
}

// The archive may be twice its announced size, never more than 256 MiB,
// and never less than the record's 1 MiB (a refusal's page still fits).
TEST(UpdateCommand, TheArchiveIsCutAtTwiceItsAnnouncedSize) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  // Pairs of announced size and expected cap. 5 bytes doubled is 10, raised to the 1 MiB floor; 4
  // MiB gives 8; 128 MiB gives exactly the 256 MiB ceiling; 200 MiB would give 400 and is cut to
  // 256. A size of 0 gives nothing to double and gets the ceiling.
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {5, kMiB}, {4 * kMiB, 8 * kMiB}, {128 * kMiB, 256 * kMiB}, {200 * kMiB, 256 * kMiB}, {0, 256 * kMiB},
  };
  for (const auto& [size, cap] : cases) {
    TestContext t;
    t.transport().on("GET " + t.url("/cli/latest"), answer(200, latest_json(std::string(64, '0'), size)));
    t.transport().on("GET " + t.url("/cli/download/0.2.0/x86_64-unknown-linux-gnu"), answer(200, "bytes"));
    (void)cli::run_update({}, t.ctx());
    // Has to stop the test when it fails, since the next line reads the second policy.
    ASSERT_EQ(t.transport().policies().size(), 2u) << size;
    EXPECT_EQ(t.transport().policies()[1].body_cap, cap) << size;
  }
  // An archive past its cap is not read: a body error, under the usual context.
  TestContext t;
  t.transport().on("GET " + t.url("/cli/latest"), answer(200, latest_json(std::string(64, '0'), kMiB)));
  // The announced 1 MiB makes the cap 2 MiB, 2097152 bytes; the body is one byte longer, the
  // smallest that must be refused.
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
  // An empty `out` marks the failures that come before a version is known; their download answer
  // is left at its default. In the last case the 503 wins over the broken body: the report names
  // the status, and the partial text "par" is dropped, leaving nothing after the colon.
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
    // Once the check has succeeded the version is remembered, even if the download then fails. Any
    // printed text stands for that success here.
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
  // Leaves port() at 0 when the socket cannot be set up, and starts no thread then; the test
  // asserts on the port before using it.
  explicit SilentPeer(std::chrono::seconds give_up_after) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The address asks for port 0, so the kernel picks a free one and getsockname reads it back.
    // The steps run left to right and the first failure ends the chain.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    // Started last, when fd_ has its final value: the thread reads it without taking the mutex,
    // and nothing writes it again.
    watchdog_ = std::thread([this, give_up_after] {
      std::unique_lock<std::mutex> lock(mutex_);
      // Wakes after the time given or as soon as the destructor sets done_. The predicate covers
      // spurious wake-ups and a flag set before the wait began; the listener is shut down in
      // either case.
      cv_.wait_for(lock, give_up_after, [this] { return done_; });
      ::shutdown(fd_, SHUT_RDWR);
    });
  }
  // The order matters: set the flag, wake the thread, join it, and only then close. Closing first
  // could let the thread shut down a descriptor number that had since been given to something
  // else.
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
  // Plain http, because the peer is a bare socket; the real transport must reach the loopback
  // port.
  TestContext t(
      {.base_url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/api", .real_transport = true});
  const auto start = std::chrono::steady_clock::now();
  auto r = cli::run_update({.check = true}, t.ctx(), kShortLimits);
  const double seconds = seconds_since(start);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Failed to reach update server");
  ASSERT_EQ(r.error().causes().size(), 1u);
  // The cause is printed indented under the message, so it has to be a single line.
  EXPECT_EQ(r.error().causes()[0].find('\n'), std::string::npos) << r.error().causes()[0];
  // Slightly under the 1 s limit, to allow for timer rounding while still catching a request that
  // failed at once, for example on a refused connection.
  EXPECT_GE(seconds, 0.9) << "gave up before the limit: " << r.error().causes()[0];
  EXPECT_LT(seconds, kWithinSeconds) << "the stall limit, not the peer, ended the wait: "
                                     << r.error().causes()[0];
  EXPECT_EQ(t.out_text(), "");
  // Nothing was learned, so no latest version may be remembered for later commands.
  EXPECT_FALSE(std::filesystem::exists(t.root() / "home/.cache/tarrydex-cli/latest_version"));
}

// Holds a scripted server's handler until the test lets it go, or the peer
// gives up.
class Gate {
 public:
  // Returns when the gate opens or after the peers' 30 s, whichever comes first, and does not tell
  // which. The gate stays open once opened, so a handler that arrives later passes straight
  // through.
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, kPeersGiveUpAfter, [this] { return open_; });
  }
  void open() {
    {
      // The flag changes under the mutex that wait() holds while testing it, so an opening cannot
      // slip in between the test and the sleep.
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
  // The same fault gives a different message depending on whether a status had arrived. Silence
  // before it fails to reach the server or to download the release; a stall after it fails to
  // parse the record or to read the download. An empty `out` again means that the check itself
  // failed.
  const Case cases[] = {
      {"check, silent", "/api/cli/latest", Fault::SilentBeforeStatus, "", "Failed to reach update server"},
      {"check, stalls", "/api/cli/latest", Fault::StallsAfterStatus, "", "Failed to parse release info"},
      {"download, silent", download_path, Fault::SilentBeforeStatus, kAvailable + kDownloading,
       "Failed to download release"},
      {"download, stalls", download_path, Fault::StallsAfterStatus, kAvailable + kDownloading,
       "Failed to read download"},
  };
  for (const auto& c : cases) {
    // Declaration order matters, because destruction runs backwards: the context goes first, then
    // `release` opens the gate, then the server stops with its handlers free to return, and the
    // gate they were waiting on goes last.
    Gate gate;
    ScriptedServer server([&](const httplib::Request& req, httplib::Response& res) {
      // Paths other than the faulty one get a good record. In the download cases that lets the
      // check succeed, so the update gets as far as the fault.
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
                                 // The first call has offset 0, sends 10 of the 1000 announced
                                 // bytes and then blocks inside the same call. Returning false
                                 // once the gate opens aborts the response, so the rest is not
                                 // sent.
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

// Each request meets its own redirect status, 302 for the check and 307 for the download, and both
// Locations are bare paths that have to be resolved against the server's origin.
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
  // Goes over every hop, redirect targets included, so an agent name lost or a token added on the
  // way to the mirror is caught as well.
  for (const auto& req : server.requests()) {
    targets.push_back(req.target);
    // Stops here on failure, since the next line dereferences the pointer.
    ASSERT_NE(req.header("User-Agent"), nullptr);
    EXPECT_EQ(*req.header("User-Agent"), "tarrydex");
    EXPECT_EQ(req.header("Authorization"), nullptr);
  }
  // Four targets in exactly this order: each redirect is followed once, and the download starts
  // only after the mirrored record has been read.
  EXPECT_EQ(targets, (std::vector<std::string>{"/api/cli/latest", "/mirror/latest.json", download_path,
                                               "/mirror/release.tar.gz"}));
}

}  // namespace
}  // namespace tarrydex

namespace tarrydex {
namespace {

namespace fs = std::filesystem;

// Reads the bytes unchanged, as programs and archives need. A file that cannot be opened reads as
// an empty string, so a missing program shows up as a difference from the expected content.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Lists one level, hidden names included, so a leftover temporary file or lock beside the program
// makes a comparison with just "tarrydex" fail.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// An install of a small release into a temporary directory: the program
// there is a placeholder file, the release's executable the stand-in with
// the action it is given.
class Install : public ::testing::Test {
 protected:
  // program_ is built from t_, which works because t_ is declared before it; members are
  // initialised in declaration order.
  Install() : program_(t_.root() / "opt" / "tarrydex") {
    fs::create_directories(program_.parent_path());
    std::ofstream(program_) << "old program";
    EXPECT_TRUE(t_.tokens().store("secret-token"));
  }

  // Publishes `version` whose archive's `tarrydex` is the stand-in doing
  // `action`; the record's digest is the archive's, through `digest_as`,
  // signed by the key the build trusts.
  std::string publish(const std::string& action, const std::string& version = "0.2.0",
                      const std::function<std::string(std::string)>& digest_as = {}) {
    const fs::path src = t_.root() / "release";
    fs::create_directories(src);
    // Text after the end of an executable image does not keep it from starting, so each action is
    // appended to a copy of the same binary. The bytes differ per action, and so does the digest.
    std::ofstream(src / "tarrydex", std::ios::binary)
        << slurp(TARRYDEX_STAND_IN_BIN) << "\n#stand-in:" << action << "\n";
    // `-C` makes the archive hold a plain `tarrydex` member with no folders in front.
    auto tar = testing::run_process({"/usr/bin/env", "tar", "-C", src.string(), "-czf",
                                     (t_.root() / "release.tar.gz").string(), "tarrydex"},
                                    testing::current_environment());
    EXPECT_EQ(tar.status, 0) << tar.err;
    const std::string archive = slurp(t_.root() / "release.tar.gz");
    std::string digest = *update::sha256_hex(archive);
    // Changes the digest before the record is built and signed, so the record and its signature
    // agree on the altered spelling while the archive stays as it was.
    if (digest_as) digest = digest_as(digest);
    t_.transport().on("GET " + t_.url("/cli/latest"),
                      answer(200, testing::signed_record(version, kPlatform, digest, archive.size())));
    t_.transport().on("GET " + t_.url("/cli/download/" + version + "/" + kPlatform), answer(200, archive));
    // Returns the packed executable's bytes, which a successful update must leave in program_.
    return slurp(src / "tarrydex");
  }

  // The hooks capture this fixture and read program_ and owner_ when they are called, so a test
  // may set the owner after publishing. They must not outlive the fixture.
  cli::UpdateHooks hooks() {
    return {.program_path = [this]() -> Result<fs::path> { return program_; },
            .package_of = [this](const fs::path& p) -> Result<std::optional<std::string>> {
              // Recorded so that a test can tell which path was asked about, and how often.
              asked_owner_of_.push_back(p);
              return owner_;
            },
            // Long enough for a sanitizer build's start on a busy machine.
            .trial_limit = 3s};
  }

  Status update(cli::UpdateOptions options = {}) { return cli::run_update(options, t_.ctx(), hooks()); }

  std::vector<std::string> request_urls() {
    std::vector<std::string> out;
    for (const auto& r : t_.transport().requests()) out.push_back(r.url);
    return out;
  }

  // The program, its directory and the login as they were.
  void expect_untouched(const std::string& what) {
    EXPECT_EQ(slurp(program_), "old program") << what;
    EXPECT_EQ(names_in(program_.parent_path()), std::set<std::string>{"tarrydex"}) << what;
    auto token = t_.tokens().get();
    // Two layers are checked: that reading the token store worked, and that it holds a token. A
    // failed assertion returns from this helper only; the calling test goes on.
    ASSERT_TRUE(token && *token) << what;
    EXPECT_EQ(**token, "secret-token") << what;
  }

  testing::TestContext t_;
  fs::path program_;
  // Empty means that no package owns the program, the state in which an update may install.
  std::optional<std::string> owner_;
  std::vector<fs::path> asked_owner_of_;
};

TEST_F(Install, TheNewExecutableMustRunAndSayItIsTheOfferedVersion) {
  const std::string refused = "Error: the downloaded program does not run here: ";
  struct Case {
    const char* action;
    std::string err;  // empty: installed
  };
  // The program's whole version line is compared. `0.2.0-rc1` begins with the offered `0.2.0` and
  // is still refused, so a prefix match would not do. The 3 seconds in the last message are the
  // trial limit set in hooks().
  const Case cases[] = {
      {"print:tarrydex 0.2.0", ""},
      {"exit:1", refused + "`--version` ended with status 1: stand-in failed\n"},
      {"print:tarrydex 0.3.0", refused + "`--version` printed `tarrydex 0.3.0`, not `tarrydex 0.2.0`\n"},
      {"print:tarrydex 0.2.0-rc1",
       refused + "`--version` printed `tarrydex 0.2.0-rc1`, not `tarrydex 0.2.0`\n"},
      {"hang", refused + "`--version` did not finish within 3 seconds\n"},
  };
  for (const auto& c : cases) {
    // Each round starts afresh: the first case replaces the program and logs out, and without a
    // new placeholder and token the later checks for an untouched state would fail.
    std::ofstream(program_) << "old program";
    ASSERT_TRUE(t_.tokens().store("secret-token"));
    t_.clear_output();
    const std::string member = publish(c.action);
    auto r = update();
    if (c.err.empty()) {
      EXPECT_TRUE(r) << c.action << ": " << report(r);
      EXPECT_EQ(t_.out_text(), kAvailable + kDownloading +
                                   "Updated to v0.2.0. Please run `tarrydex login` to re-authenticate.\n");
      // Compared inside EXPECT_TRUE so that a failure does not print two whole executables.
      EXPECT_TRUE(slurp(program_) == member) << c.action;
      EXPECT_EQ(names_in(program_.parent_path()), std::set<std::string>{"tarrydex"}) << c.action;
      // The outer result must succeed and the inner optional be empty: the token is gone, which is
      // not the same as a store that cannot be read.
      auto token = t_.tokens().get();
      ASSERT_TRUE(token);
      EXPECT_FALSE(*token) << "logged out";
    } else {
      EXPECT_EQ(report(r), c.err) << c.action;
      EXPECT_EQ(t_.out_text(), kAvailable + kDownloading) << c.action;
      expect_untouched(c.action);
    }
  }
}

TEST_F(Install, DigestLettersInEitherCaseAreTheSameDigest) {
  const auto upper = [](std::string d) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    for (char& ch : d) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return d;
  };
  // The record gives the digest in upper case while the archive's own is computed in lower case.
  // Both the digest comparison and the signature check have to accept it.
  const std::string member = publish("print:tarrydex 0.2.0", "0.2.0", upper);
  auto r = update();
  EXPECT_TRUE(r) << report(r);
  EXPECT_TRUE(slurp(program_) == member);
}

TEST_F(Install, APackagedProgramIsLeftToThePackageManager) {
  publish("print:tarrydex 0.2.0");
  // The hook reads this when the update runs, so setting it now is soon enough.
  owner_ = "tarrydex";
  auto r = update();
  EXPECT_EQ(report(r), "Error: " + program_.string() +
                           " was installed by the system's package manager (package tarrydex); update it "
                           "that way, for example with `sudo apt update && sudo apt install --only-upgrade "
                           "tarrydex`\n");
  // No downloading line: the owner is asked after the version is announced and before anything is
  // fetched.
  EXPECT_EQ(t_.out_text(), kAvailable);
  EXPECT_EQ(asked_owner_of_, std::vector<fs::path>{program_});
  EXPECT_EQ(request_urls(), std::vector<std::string>{t_.url("/cli/latest")}) << "nothing downloaded";
  expect_untouched("owned");

  // The check still says what there is.
  t_.clear_output();
  // A check changes nothing, so it succeeds for a packaged program too.
  EXPECT_TRUE(update({.check = true}));
  EXPECT_EQ(t_.out_text(), kAvailable + "Run `tarrydex update` to install.\n");
}

TEST_F(Install, AnOwnerThatCannotBeToldStopsTheUpdate) {
  publish("print:tarrydex 0.2.0");
  // Takes the usual hooks and replaces the owner lookup alone. A lookup that fails must not be
  // taken for "no package owns it": the update stops with the lookup's own error and nothing is
  // downloaded.
  auto h = hooks();
  h.package_of = [](const fs::path&) -> Result<std::optional<std::string>> {
    return Error("dpkg-query did not answer within 30 seconds")
        .context("Cannot tell whether a package owns x");
  };
  auto r = cli::run_update({}, t_.ctx(), h);
  EXPECT_EQ(
      report(r),
      "Error: Cannot tell whether a package owns x\n\nCaused by:\n    dpkg-query did not answer within 30 "
      "seconds\n");
  EXPECT_EQ(request_urls(), std::vector<std::string>{t_.url("/cli/latest")});
  expect_untouched("unknown owner");
}

// A second update of the same directory while one runs: before the lock it
// cleared the first one's live temporary file as a leftover.
TEST_F(Install, ASecondUpdateOfTheDirectoryIsTurnedAway) {
  publish("print:tarrydex 0.2.0");
  // The lock is held by this variable until the test ends and plays the part of the running
  // update.
  auto first = update::UpdateLock::acquire(program_);
  ASSERT_TRUE(first) << first.error().message();
  // Named like an update's temporary file, it stands for the first update's unfinished work. It
  // has to survive word for word, which shows that the second update cleans up nothing without the
  // lock.
  const fs::path live = program_.parent_path() / ".tarrydex-update-Ab12Cd";
  std::ofstream(live) << "the first update's new program, half written";

  auto r = update();
  EXPECT_EQ(report(r),
            "Error: Another update of the program in " + program_.parent_path().string() + " is running\n");
  EXPECT_EQ(slurp(live), "the first update's new program, half written");
  EXPECT_EQ(slurp(program_), "old program");
  // The second update gets through the check and is turned away before the download.
  EXPECT_EQ(request_urls(), std::vector<std::string>{t_.url("/cli/latest")});
}

TEST(UpdateCommand, VersionsThatDoNotParseAreErrorsAndPreReleasesComeFirst) {
  struct Case {
    const char* version;
    std::string out;  // empty: "Failed to parse release info"
  };
  // 4294967296 is 2^32, one more than an unsigned 32-bit number holds, so it must be an error and
  // not wrap to 0. Against the running 0.1.10, 0.1.10-rc1 comes earlier and counts as up to date,
  // while 0.1.11-rc1 is newer because the numbers decide before the suffix does. Leading blanks
  // are refused, not trimmed.
  const Case cases[] = {
      {"0.x.2", ""},
      {"  0.2.0", ""},
      {"4294967296.0.0", ""},
      {"0.1.10-rc1", "Already up to date (v0.1.10).\n"},
      {"0.1.11-rc1", "Update available: v0.1.10 → v0.1.11-rc1\nRun `tarrydex update` to install.\n"},
  };
  for (const auto& c : cases) {
    TestContext t;
    // The platforms are empty: a check needs the version alone and must succeed without an entry
    // for this one.
    t.transport().on("GET " + t.url("/cli/latest"),
                     answer(200, std::string(R"({"version":")") + c.version + R"(","platforms":{}})"));
    // The same record is read in both output modes. A bad version must fail alike and print
    // nothing; for a good one, the text is compared in the plain mode only.
    for (const bool json : {false, true}) {
      t.clear_output();
      auto r = cli::run_update({.check = true, .json = json}, t.ctx());
      const bool remembered = fs::exists(t.root() / "home/.cache/tarrydex-cli/latest_version");
      if (c.out.empty()) {
        ASSERT_FALSE(r) << c.version;
        EXPECT_EQ(r.error().message(), "Failed to parse release info") << c.version;
        EXPECT_EQ(t.out_text(), "") << c.version;
        EXPECT_FALSE(remembered) << c.version;
      } else {
        EXPECT_TRUE(r) << c.version;
        if (!json) {
          EXPECT_EQ(t.out_text(), c.out) << c.version;
        }
        EXPECT_TRUE(remembered) << c.version;
      }
    }
  }
}

}  // namespace
}  // namespace tarrydex
