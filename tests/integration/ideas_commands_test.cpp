// The idea commands run as a user runs them: against the local reference
// service, with it stopped (cache fallback), and with scripted answers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "api/models.hpp"
#include "ideas/markdown.hpp"
#include "support/sandbox.hpp"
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
const std::string kSearchOffline = "! offline — searching cached data\n";
const std::string kExpired = "! Session expired. Please run `tarrydex login` again.\n";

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

  auto one = run({"list", "-l1"});
  EXPECT_NE(one.out.find("\n\n1 " + kHint), std::string::npos) << one.out;

  for (auto args : {std::vector<std::string>{"list", "--limit", "0"}}) {
    auto empty = run(args);
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "No ideas found.\n");
  }
}

TEST_F(IdeasCommands, SortOrdersAndHideDone) {
  struct Case {
    std::string sort;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"newest", {"0f3c9a1b", "c4fe0000", "7d21e4aa", "e5c00000", "d0d0d0d0"}},
      {"oldest", {"d0d0d0d0", "e5c00000", "7d21e4aa", "c4fe0000", "0f3c9a1b"}},
      {"priority", {"0f3c9a1b", "c4fe0000", "e5c00000", "7d21e4aa", "d0d0d0d0"}},
  };
  for (const auto& c : cases) {
    auto r = run({"list", "--sort", c.sort});
    EXPECT_EQ(row_order(r.out), c.order) << c.sort;
  }
  // smart: the high-priority, refined idea with a due date ranks first.
  auto smart = run({"list"});
  ASSERT_FALSE(row_order(smart.out).empty());
  EXPECT_EQ(row_order(smart.out).front(), "0f3c9a1b");

  auto hidden = run({"list", "--hide-done"});
  EXPECT_EQ(hidden.out.find("7d21e4aa"), std::string::npos);
  EXPECT_NE(hidden.out.find("\n\n4 " + kHint), std::string::npos);
}

TEST_F(IdeasCommands, JsonOutputIsThePrettyArray) {
  auto r = run({"list", "--json", "--sort", "oldest"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.out.back(), '\n');
  auto ideas = parse_ideas(r.out);
  ASSERT_TRUE(ideas) << ideas.error().message();
  ASSERT_EQ(ideas->size(), 5u);
  EXPECT_EQ((*ideas)[0].uuid(), kLetter);
  EXPECT_EQ(r.out, to_json_pretty(*ideas) + "\n");
  EXPECT_EQ(r.out.rfind("[\n  {\n    \"id\": ", 0), 0u);

  EXPECT_EQ(run({"list", "--json", "--limit", "0"}).out, "[]\n");

  // Offline, from the cache the online run filled: the same bytes, no notice.
  service_->stop();
  auto offline = run({"list", "--json", "--sort", "oldest"});
  EXPECT_EQ(offline.status, 0);
  EXPECT_EQ(offline.err, "");
  EXPECT_EQ(offline.out, r.out);
}

TEST_F(IdeasCommands, OfflineFallsBackToTheCache) {
  ASSERT_EQ(run({"list"}).status, 0);  // fills the cache
  service_->stop();

  auto list = run({"list", "--sort", "newest"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.err, kOffline);
  EXPECT_NE(list.out.find("\n\n5 " + kHint), std::string::npos);

  auto search = run({"search", "garden"});
  EXPECT_EQ(search.status, 0);
  EXPECT_EQ(search.err, kSearchOffline);
  EXPECT_NE(search.out.find("0f3c9a1b"), std::string::npos);
  EXPECT_NE(search.out.find("\n\n1 results for \"garden\".\n"), std::string::npos) << search.out;

  auto show = run({"show", "0f3c9a1b"});
  EXPECT_EQ(show.status, 0);
  EXPECT_EQ(show.err, kOffline);
  EXPECT_EQ(show.out.rfind("Garden Sensor: Mk II!\n\n", 0), 0u) << show.out;

  auto exported = run({"export", "c4fe"});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.err, "");
  EXPECT_TRUE(std::filesystem::exists(work_ / "café-ideen.md"));

  auto missing = run({"export", "ffff"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error: Idea not found in cache\n");
}

// An answer that cannot be read to its end is not used at all: the ideas
// read before the fault are neither shown nor written to the cache, and the
// listing comes from what the cache held.
TEST_F(IdeasCommands, AnAnswerBrokenHalfwayLeavesTheCacheAsItWas) {
  ASSERT_EQ(run({"list"}).status, 0);  // fills the cache with the five
  Idea fresh;
  fresh.set_id(99);
  fresh.set_uuid("abcdef00-0000-4000-8000-000000000099");
  fresh.set_user_id(1);
  fresh.set_content("Never cached");
  fresh.set_created_at("2030-01-01T00:00:00.000000Z");
  fresh.set_updated_at("2030-01-01T00:00:00.000000Z");
  ServiceOverride broken;
  broken.path = "/api/ideas";
  broken.status = 200;
  broken.body = "{\"data\":[" + to_json_compact(fresh) + ",{\"id\":2}]}";
  ASSERT_TRUE(service_->override_next(broken));

  auto list = run({"list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.err, kOffline);
  EXPECT_NE(list.out.find("\n\n5 " + kHint), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("Never cached"), std::string::npos);

  service_->stop();
  auto show = run({"show", "abcdef00"});
  EXPECT_EQ(show.status, 1);
  EXPECT_EQ(show.err.rfind("Error: Network error: ", 0), 0u) << show.err;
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
              "Error: Failed to write to standard output\n\nCaused by:\n    No space left on device (os error 28)\n")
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

TEST_F(IdeasCommands, OfflineWithEmptyCacheIsAnError) {
  service_->stop();
  auto list = run({"list"});
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(list.out, "");
  EXPECT_EQ(list.err.rfind("Error: Network error: ", 0), 0u) << list.err;
  auto exported = run({"export", "0f3c"});
  EXPECT_EQ(exported.status, 1);
  EXPECT_EQ(exported.err, "Error: Idea not found in cache\n");
}

TEST_F(IdeasCommands, ExpiredSessionDeletesTheToken) {
  for (const char* path : {"/api/ideas", "/api/ideas/search"}) {
    sb_.write_file(token_file(), service_->token_for(kEmail, kPassword));
    ServiceOverride unauthorized;
    unauthorized.path = path;
    unauthorized.status = 401;
    unauthorized.body = "{}";
    ASSERT_TRUE(service_->override_next(unauthorized));
    auto r = path == std::string("/api/ideas") ? run({"list"}) : run({"search", "x"});
    EXPECT_EQ(r.status, 0) << path;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kExpired);
    EXPECT_FALSE(std::filesystem::exists(token_file()));
    auto next = run({"list"});
    EXPECT_EQ(next.status, 1);
    EXPECT_EQ(next.err, "Error: Not logged in. Run `tarrydex login` first.\n");
  }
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

TEST_F(IdeasCommands, SearchOnline) {
  auto r = run({"search", "café"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("c4fe0000"), std::string::npos);
  EXPECT_NE(r.out.find("\n\n1 results for \"café\".\n"), std::string::npos) << r.out;
  auto none = run({"search", "zebra crossing"});
  EXPECT_EQ(none.out, "No ideas found for \"zebra crossing\".\n");
  auto reqs = service_->requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs.back().query, "q=zebra+crossing");
}

TEST_F(IdeasCommands, ShowPageMarkdownAndJson) {
  auto page = run({"show", "0f3c9a1b"});
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.out,
            "Garden Sensor: Mk II!\n\nSoil moisture sensor for the raised beds\n\n"
            "Refined Version\nA solar soil sensor that reports moisture every hour.\n\n"
            "Summary\nNarrowed to one bed and one sensor.\n\n"
            "Action Steps\n  1. Order the sensor\n  2. Solder the board\n\n"
            "Creative Angles\n  1. Share readings with neighbours\n\n"
            "Key Questions\n  1. Which radio?\n\n"
            "────────────────────────────────────────\n"
            "UUID: 0f3c9a1b-0000-4000-8000-000000000001 | Priority: high | Status: refined | Created: "
            "2025-01-10\n");

  auto done = run({"show", kBank});
  EXPECT_NE(done.out.find("Untitled Idea\n\nCall the bank\n"), std::string::npos);
  EXPECT_NE(done.out.find("| Priority: - | Status: done | Created: 2025-01-08\nCompleted: 2025-01-09\n"),
            std::string::npos)
      << done.out;

  auto json = run({"show", "0f3c9a1b", "--json"});
  auto idea = parse_idea(json.out);
  ASSERT_TRUE(idea) << json.out;
  EXPECT_EQ(json.out, to_json_pretty(*idea) + "\n");
  EXPECT_EQ(run({"show", "0f3c9a1b", "--json", "--markdown"}).out, json.out);
  EXPECT_EQ(run({"show", "0f3c9a1b", "--markdown"}).out, idea_to_markdown(*idea));

  auto unknown = run({"show", "ffffffff"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "Error: Not found\n");
}

TEST_F(IdeasCommands, DoneResolvesPrefixesThroughTheCache) {
  ASSERT_EQ(run({"list"}).status, 0);  // the cache now knows every uuid
  auto marked = run({"done", "c4fe"});
  EXPECT_EQ(marked.status, 0) << marked.err;
  EXPECT_EQ(marked.out, "✓ Marked as done: Café Ideen\n");
  auto reqs = service_->requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs.back().method, "POST");
  EXPECT_EQ(reqs.back().path, "/api/ideas/" + kCafe + "/complete");

  auto unmarked = run({"done", "c4fe"});
  EXPECT_EQ(unmarked.out, "☐ Unmarked: Café Ideen\n");

  // A prefix the cache does not know goes to the service as typed.
  std::filesystem::remove(sb_.cache_dir() / "cache.db");
  auto typed = run({"done", "d0d0d0"});
  EXPECT_EQ(typed.status, 0) << typed.err;
  EXPECT_EQ(service_->requests().back().path, "/api/ideas/d0d0d0/complete");
  EXPECT_EQ(typed.out, "✓ Marked as done: Write a long letter to the city council about the bicycle...\n");

  auto json = run({"done", kLetter, "--json"});
  auto idea = parse_idea(json.out);
  ASSERT_TRUE(idea) << json.out;
  EXPECT_FALSE(idea->is_done());
}

TEST_F(IdeasCommands, ExportNamesAndPaths) {
  struct Case {
    std::string uuid;
    std::string file;
  };
  for (const Case& c : {Case{"0f3c9a1b", "garden-sensor--mk-ii.md"}, Case{"7d21e4aa", "idea.md"},
                        Case{"c4fe0000", "café-ideen.md"}}) {
    auto r = run({"export", c.uuid});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "✓ Exported to " + c.file + "\n");
    auto idea = parse_idea(run({"show", c.uuid, "--json"}).out);
    ASSERT_TRUE(idea);
    EXPECT_EQ(Sandbox::read_file(work_ / c.file), idea_to_markdown(*idea));
  }
  sb_.write_file(work_ / "notes" / "x.md", "old content that is much longer than nothing");
  auto o = run({"export", "0f3c9a1b", "-o", "notes/x.md"});
  EXPECT_EQ(o.out, "✓ Exported to notes/x.md\n");
  EXPECT_EQ(Sandbox::read_file(work_ / "notes" / "x.md"),
            Sandbox::read_file(work_ / "garden-sensor--mk-ii.md"));
  auto missing = run({"export", "0f3c9a1b", "--output=nowhere/x.md"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error: No such file or directory (os error 2)\n");
}

TEST_F(IdeasCommands, ServiceTextCannotDriveTheTerminal) {
  auto table = run({"list"});
  auto page = run({"show", kEscape});
  for (const auto* out : {&table.out, &page.out}) {
    EXPECT_EQ(out->find('\x1b'), std::string::npos);
    EXPECT_EQ(out->find('\x07'), std::string::npos);
    EXPECT_EQ(out->find("\xc2\x9b"), std::string::npos);
  }
  EXPECT_NE(page.out.find("Esc^[]0;pwned^G title M-^[2J"), std::string::npos) << page.out;

  auto json = run({"show", kEscape, "--json"});
  EXPECT_NE(json.out.find("\"summaryTitle\": \"Esc\\u001b]0;pwned\\u0007 title \xc2\x9b"
                          "2J\""),
            std::string::npos)
      << json.out;
  auto md = run({"show", kEscape, "--markdown"});
  EXPECT_NE(md.out.find("Esc\x1b]0;pwned\x07 title \xc2\x9b"
                        "2J"),
            std::string::npos);
  ASSERT_EQ(run({"export", kEscape, "-o", "esc.md"}).status, 0);
  EXPECT_EQ(Sandbox::read_file(work_ / "esc.md"), md.out);
}

TEST_F(IdeasCommands, ColourFollowsTheSwitches) {
  sb_.env["CLICOLOR_FORCE"] = "1";
  auto page = run({"show", kBank});
  EXPECT_EQ(page.out.rfind("\x1b[1m\x1b[4mUntitled Idea\x1b[0m\n", 0), 0u) << page.out;
  EXPECT_NE(page.out.find("UUID: \x1b[2m" + kBank + "\x1b[0m |"), std::string::npos);
  EXPECT_NE(page.out.find("\x1b[2m────"), std::string::npos);
  auto done = run({"done", kBank});
  EXPECT_EQ(done.out, "\x1b[33m\x1b[1m☐\x1b[0m Unmarked: Call the bank\n");
  service_->stop();
  auto offline = run({"show", kBank});
  EXPECT_EQ(offline.err, "\x1b[33m\x1b[1m!\x1b[0m \x1b[33moffline — showing cached data\x1b[0m\n");

  sb_.env.erase("CLICOLOR_FORCE");
  sb_.env["NO_COLOR"] = "1";
  auto piped = run({"show", kBank});
  EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(piped.err, kOffline);
}

}  // namespace
}  // namespace tarrydex::testing
