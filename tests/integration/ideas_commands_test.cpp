// The idea commands run as a user runs them, as the end-to-end proof of
// what tests/unit/cli/ covers in-process: against the local reference
// service, with it stopped (cache fallback), with hostile answers, into
// unwritable output, and on a real terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>

#include "support/pty.hpp"
#include "support/sandbox.hpp"
#include "support/scripted_server.hpp"
#include "support/service.hpp"

namespace tarrydex::testing {
namespace {

constexpr const char* kEmail = "ada@tarrydex.test";
constexpr const char* kPassword = "correct horse";
const std::string kGarden = "0f3c9a1b-0000-4000-8000-000000000001";
const std::string kBank = "7d21e4aa-0000-4000-8000-000000000002";
const std::string kCafe = "c4fe0000-0000-4000-8000-000000000003";
const std::string kEscape = "e5c00000-0000-4000-8000-000000000004";
const std::string kLetter = "d0d0d0d0-0000-4000-8000-000000000005";

const std::string kHint = "ideas. Use `tarrydex show <uuid>` to view details.\n";
const std::string kOffline = "! offline — showing cached data\n";

// A signed-in user (token in the file: no session bus in the sandbox) of a
// running service seeded with five ideas.
class IdeasCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ServiceOptions options;
    options.seed = ReferenceService::fixture("ideas_commands_seed.json");
    service_ = std::make_unique<ReferenceService>(options);
    sb_.env["TARRYDEX_API_URL"] = service_->base_url();
    const std::string token = service_->token_for(kEmail, kPassword);
    ASSERT_FALSE(token.empty());
    sb_.write_file(token_file(), token);
    work_ = sb_.root() / "work";
    std::filesystem::create_directories(work_);
  }

  std::filesystem::path token_file() const { return sb_.config_dir() / ".token"; }

  ProcessResult run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{TARRYDEX_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, sb_.env, "", std::chrono::seconds(60), work_.string());
  }

  // Position of each short uuid in the output, in order of appearance.
  static std::vector<std::string> row_order(const std::string& out) {
    std::vector<std::pair<std::size_t, std::string>> found;
    for (const auto& u : {kGarden, kBank, kCafe, kEscape, kLetter}) {
      auto pos = out.find("│ " + u.substr(0, 8) + " │");
      if (pos != std::string::npos) found.emplace_back(pos, u.substr(0, 8));
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> order;
    for (auto& f : found) order.push_back(f.second);
    return order;
  }

  Sandbox sb_;
  std::unique_ptr<ReferenceService> service_;
  std::filesystem::path work_;
};

TEST_F(IdeasCommands, ListPrintsTableAndHint) {
  auto r = run({"list", "--sort", "newest"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("╭──────────┬", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("│ UUID     │ Title "), std::string::npos);
  EXPECT_NE(r.out.find("│ 0f3c9a1b │ Garden Sensor: Mk II! "), std::string::npos);
  EXPECT_NE(r.out.find("│ 7d21e4aa │ Call the bank "), std::string::npos);  // content stands in for the title
  EXPECT_NE(r.out.find("╯\n\n5 " + kHint), std::string::npos) << r.out;
  EXPECT_EQ(row_order(r.out),
            (std::vector<std::string>{"0f3c9a1b", "c4fe0000", "7d21e4aa", "e5c00000", "d0d0d0d0"}));
}

TEST_F(IdeasCommands, OfflineFallsBackToTheCache) {
  ASSERT_EQ(run({"list"}).status, 0);  // fills the cache
  service_->stop();

  auto list = run({"list", "--sort", "newest"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.err, kOffline);
  EXPECT_NE(list.out.find("\n\n5 " + kHint), std::string::npos);

  auto show = run({"show", "0f3c9a1b"});
  EXPECT_EQ(show.status, 0);
  EXPECT_EQ(show.err, kOffline);
  EXPECT_EQ(show.out.rfind("Garden Sensor: Mk II!\n\n", 0), 0u) << show.out;

  auto missing = run({"export", "ffff"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error: Idea not found in cache\n");
}

// TARRYDEX_DEBUG=api: a line for every request (method, URL with its
// query, status, bytes, time) and for the token store and cache used; the
// token, the password and the bodies never. Another value is one warning.
TEST_F(IdeasCommands, TheApiDebugLinesShowTheRequestsAndNeverTheToken) {
  const std::string token = sb_.read_file(token_file());
  ProcessResult listed;
  {
    auto env = sb_.env;
    env["TARRYDEX_DEBUG"] = "api";
    std::vector<std::string> argv{TARRYDEX_BIN, "search", "garden", "sensor", "--tsv"};
    listed = run_process(argv, env, "", std::chrono::seconds(60), work_.string());
  }
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out.rfind(kGarden + "\topen\t", 0), 0u) << listed.out;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < listed.err.size();) {
    const std::size_t end = listed.err.find('\n', at);
    lines.push_back(listed.err.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 3u) << listed.err;
  EXPECT_EQ(lines[0], "debug: token from the file " + token_file().string());
  EXPECT_EQ(lines[1], "debug: cache " + (sb_.cache_dir() / "cache.db").string());
  const std::string request =
      "debug: GET " + service_->base_url() + "/ideas/search?q=garden+sensor → 200 OK, ";
  EXPECT_EQ(lines[2].rfind(request, 0), 0u) << lines[2];
  EXPECT_TRUE(lines[2].ends_with(" ms")) << lines[2];
  EXPECT_EQ(listed.err.find(token), std::string::npos) << "the token never";
  EXPECT_EQ(listed.err.find("Garden Sensor"), std::string::npos) << "nor a body";

  auto env = sb_.env;
  env["TARRYDEX_DEBUG"] = "all";
  auto other =
      run_process({TARRYDEX_BIN, "list", "-l", "1"}, env, "", std::chrono::seconds(60), work_.string());
  EXPECT_EQ(other.status, 0);
  EXPECT_EQ(other.err, "warning: TARRYDEX_DEBUG=all is not known (only `api` is); ignored\n");
}

// A rejected token ends the run with status 1 and the session message
// alone, so a script can tell that nothing was done; the token is gone,
// though the cache could have answered.
TEST_F(IdeasCommands, ARejectedTokenEndsWithStatusOneAndTheSessionMessageAlone) {
  ASSERT_EQ(run({"list"}).status, 0);  // fills the cache
  sb_.write_file(token_file(), "a-token-the-service-never-issued");
  auto r = run({"list", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "! Session expired. Please run `tarrydex login` again.\n");
  EXPECT_FALSE(std::filesystem::exists(token_file()));
}

// A body nested far deeper than any record is a decoding error like any
// other: the cache answers, nothing crashes.
TEST_F(IdeasCommands, ADeeplyNestedAnswerFallsBackToTheCache) {
  ASSERT_EQ(run({"list"}).status, 0);  // fills the cache
  const std::string deep = "{\"x\":" + std::string(60000, '[') + std::string(60000, ']') + ",\"data\":[]}";
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"/api/ideas", {"list"}},
      {"/api/ideas/0f3c9a1b", {"show", "0f3c9a1b"}},
      {"/api/ideas/search", {"search", "garden"}},
  };
  for (const auto& [path, args] : cases) {
    ServiceOverride hostile;
    hostile.path = path;
    hostile.status = 200;
    hostile.body = deep;
    ASSERT_TRUE(service_->override_next(hostile));
    auto r = run(args);
    EXPECT_EQ(r.status, 0) << path << ": " << r.err;
    EXPECT_NE(r.err.find("offline"), std::string::npos) << path << ": " << r.err;
    EXPECT_NE(r.out.find("0f3c9a1b"), std::string::npos) << path;
  }
}

// An answer that never ends is read no further than the idea calls' cap
// (256 MiB): the command ends, as offline, with the cached ideas, and its
// memory stays near that cap. The peer stops by itself at 768 MiB, so a
// program without the cap fails the memory check instead of filling the
// machine. What the peer got rid of tells the cap from the 30-second limit:
// a call ended by the clock stops short of the cap, or gets all of it on a
// fast machine, whereas the cap stops it just past 256 MiB (plus what the
// sockets hold), however slow the machine is.
TEST_F(IdeasCommands, AnEndlessAnswerIsCutAndTheCacheAnswers) {
  ASSERT_EQ(run({"list"}).status, 0);  // fills the cache
  constexpr std::size_t kMiB = 1024 * 1024;
  std::atomic<std::size_t> sent{0};
  ScriptedServer endless([&sent](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json",
                                     [&sent](std::size_t offset, httplib::DataSink& sink) {
                                       static const std::string spaces(kMiB, ' ');
                                       sent = offset;
                                       if (offset == 0) return sink.write("{\"data\":[", 9);
                                       if (offset > 768 * kMiB) {
                                         sink.done();
                                         return true;
                                       }
                                       return sink.write(spaces.data(), spaces.size());
                                     });
  });
  sb_.env["TARRYDEX_API_URL"] = "http://localhost:" + std::to_string(endless.port()) + "/api";
  auto r = run({"list", "--sort", "newest"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, kOffline);
  EXPECT_NE(r.out.find("\n\n5 " + kHint), std::string::npos) << r.out;
  EXPECT_GE(sent.load(), 256 * kMiB) << "the 30-second limit, not the cap, ended the call";
  EXPECT_LT(sent.load(), 320 * kMiB) << "read past the cap";
  // Below what the peer's 768 MiB would take alone: the sanitizer build
  // holds the capped answer in about 670 MiB, the plain build in far less.
  EXPECT_LT(r.max_rss_bytes, 720L * static_cast<long>(kMiB));
  EXPECT_EQ(endless.requests().size(), 1u);
}

// Output that never arrives is not a success; a reader that stops early is
// the quiet end every filter has (SIGPIPE), with nothing on standard error.
TEST_F(IdeasCommands, OutputThatCannotBeWrittenIsAnError) {
  const std::vector<std::string> commands[] = {
      {"list"}, {"list", "--json"}, {"show", kGarden, "--json"}, {"search", "garden"}, {"--help"}};
  for (const auto& args : commands) {
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" > /dev/full", TARRYDEX_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = run_process(argv, sb_.env, "", std::chrono::seconds(60), work_.string());
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err,
              "Error: Failed to write to standard output\n\nCaused by:\n    No space left on device (os "
              "error 28)\n")
        << args[0];
  }

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);  // nobody will ever read
  const std::filesystem::path err_file = sb_.root() / "stderr";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ExecArgs exec({TARRYDEX_BIN, "list"}, sb_.env);
    ::dup2(fds[1], STDOUT_FILENO);
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, STDERR_FILENO);
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(exec.argv()[0], exec.argv(), exec.envp());
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
  EXPECT_EQ(Sandbox::read_file(err_file), "");
}

// A cache on a full file system still answers offline, as one in a
// read-only folder does: SQLite cannot make its log and index there, so the
// file is read as it stands. The program runs in a mount namespace of its
// own, over a small tmpfs that holds a copy of the cache and is then filled.
TEST_F(IdeasCommands, ACacheOnAFullDiskStillAnswersOffline) {
  ASSERT_EQ(run({"list"}).status, 0);  // fills the cache
  service_->stop();
  const std::filesystem::path full = sb_.root() / "full";
  std::filesystem::create_directories(full);
  const std::string script =
      "set -e; mount -t tmpfs -o size=2m,mode=0700 tarrydex-full \"$FULL\"; "
      "cp -a \"$CACHE\" \"$FULL/\"; "
      "dd if=/dev/zero of=\"$FULL/fill\" bs=64k 2>/dev/null || true; "
      "dd if=/dev/zero of=\"$FULL/fill-rest\" bs=4k 2>/dev/null || true; "
      "XDG_CACHE_HOME=\"$FULL\" \"$@\"";
  const auto in_full_disk = [&](std::vector<std::string> args) {
    std::vector<std::string> argv{"/usr/bin/unshare", "-m", "/bin/sh", "-c", script, "sh", TARRYDEX_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    Environment env = sb_.env;
    env["FULL"] = full.string();
    env["CACHE"] = sb_.cache_dir().string();
    return run_process(argv, env, "", std::chrono::seconds(60), work_.string());
  };
  auto probe = run_process({"/usr/bin/unshare", "-m", "/bin/true"}, sb_.env);
  if (probe.status != 0)
    GTEST_SKIP() << "no mount namespace here (unshare -m needs CAP_SYS_ADMIN): " << probe.err;

  auto list = in_full_disk({"list", "--sort", "newest"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.err, kOffline);
  EXPECT_NE(list.out.find("\n\n5 " + kHint), std::string::npos) << list.out;

  auto show = in_full_disk({"show", "0f3c9a1b"});
  EXPECT_EQ(show.status, 0) << show.err;
  EXPECT_EQ(show.out.rfind("Garden Sensor: Mk II!\n\n", 0), 0u) << show.out;

  auto status = in_full_disk({"status"});
  EXPECT_NE(status.out.find(": 5 ideas, last sync "), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("; no space left on the device: writes to the cache fail\n"), std::string::npos)
      << status.out;
  // With room to spare, the same cache says nothing of it.
  auto roomy = run({"status"});
  EXPECT_EQ(roomy.out.find("no space left"), std::string::npos) << roomy.out;
}

// A hand-edited token file with a line end cannot be sent: every command
// says so and sends nothing, rather than passing for offline for ever.
TEST_F(IdeasCommands, ATokenWithALineEndIsRefusedBeforeAnythingIsSent) {
  ASSERT_EQ(run({"list"}).status, 0);  // the cache could answer offline
  const std::string token = service_->token_for(kEmail, kPassword);
  const std::size_t sent = service_->requests().size();
  const std::vector<std::vector<std::string>> commands = {{"list"},
                                                          {"list", "--json"},
                                                          {"search", "garden"},
                                                          {"show", "0f3c9a1b"},
                                                          {"done", "0f3c9a1b"},
                                                          {"export", "0f3c9a1b"}};
  for (const std::string& stored : {token + "\n", token + "\r\n", token + "\rX-Injected: 1"}) {
    sb_.write_file(token_file(), stored);
    for (const auto& args : commands) {
      auto r = run(args);
      EXPECT_EQ(r.status, 1) << args[0];
      EXPECT_EQ(r.out, "") << args[0];
      EXPECT_EQ(r.err, "Error: The stored token holds a line end; run `tarrydex login` again\n") << args[0];
    }
    EXPECT_EQ(Sandbox::read_file(token_file()), stored);
  }
  EXPECT_EQ(service_->requests().size(), sent);
  EXPECT_FALSE(std::filesystem::exists(work_ / "garden-sensor--mk-ii.md"));
}

// The switches reach the commands through the real start-up.
TEST_F(IdeasCommands, ColourFollowsTheSwitches) {
  sb_.env["CLICOLOR_FORCE"] = "1";
  auto page = run({"show", kBank});
  EXPECT_EQ(page.out.rfind("\x1b[1m\x1b[4mUntitled Idea\x1b[0m\n", 0), 0u) << page.out;
  service_->stop();
  auto offline = run({"show", kBank});
  EXPECT_EQ(offline.err, "\x1b[33m\x1b[1m!\x1b[0m \x1b[33moffline — showing cached data\x1b[0m\n");

  sb_.env.erase("CLICOLOR_FORCE");
  sb_.env["NO_COLOR"] = "1";
  auto piped = run({"show", kBank});
  EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(piped.err, kOffline);
}

// On a terminal the markdown document cannot retitle, clear or otherwise
// drive it: the service's control characters arrive as visible text.
TEST_F(IdeasCommands, MarkdownOnATerminalIsHarmless) {
  PtyProcess pty({TARRYDEX_BIN, "show", kEscape, "--markdown"}, sb_.env);
  ASSERT_EQ(pty.wait_exit(std::chrono::seconds(60)), 0) << pty.output();
  const std::string& out = pty.output();
  EXPECT_NE(out.find("Esc^[]0;pwned^G title M-^[2J"), std::string::npos) << out;
  EXPECT_EQ(out.find_first_of("\x1b\x07"), std::string::npos) << out;
  EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos) << out;
}

}  // namespace
}  // namespace tarrydex::testing
