// What every idea command shares: the stored token it starts from, the end
// of a rejected session, and the error report of a failure whose text came
// from the service.
#include <gtest/gtest.h>

#include <functional>

#include "unit/cli/command_fixture.hpp"

namespace tarrydex::cli::testing {
namespace {

struct Command {
  const char* name;
  std::function<Status(Context&)> run;
  // The route of its one service call, "METHOD /path".
  std::string method;
  std::string path;
};

std::vector<Command> every_command(const std::filesystem::path& export_to) {
  return {
      {"list", [](Context& c) { return run_list({}, c); }, "GET", "/ideas"},
      {"list --json", [](Context& c) { return run_list({.json = true}, c); }, "GET", "/ideas"},
      {"search", [](Context& c) { return run_search({.query = "garden"}, c); }, "GET",
       "/ideas/search?q=garden"},
      {"show", [](Context& c) { return run_show({.uuid = "0f3c9a1b"}, c); }, "GET", "/ideas/0f3c9a1b"},
      {"show --markdown", [](Context& c) { return run_show({.uuid = "0f3c9a1b", .markdown = true}, c); },
       "GET", "/ideas/0f3c9a1b"},
      // The cache knows the prefix, so the full uuid goes out.
      {"done", [](Context& c) { return run_done({.uuids = {"0f3c9a1b"}}, c); }, "POST",
       "/ideas/" + kGarden + "/complete"},
      {"export",
       [=](Context& c) { return run_export({.uuid = "0f3c9a1b", .output = export_to.string()}, c); }, "GET",
       "/ideas/0f3c9a1b"},
  };
}

// A rejected token ends the command with a failure, even when the cache
// could have answered, so a script sees that nothing was done: the token is
// forgotten and the user told, and the failure adds no report of its own.
TEST(IdeaCommandSession, ARejectedTokenIsForgottenWithTheSessionMessage) {
  TestContext scratch;  // where an export would land
  const std::vector<Command> commands = every_command(scratch.root() / "x.md");
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const Command& command = commands[i];
    const bool colors = i % 2 == 1;  // every other command on a colour terminal
    ServiceContext t({.out_is_terminal = colors, .colors = colors});
    t.fill_cache();
    t.answer(command.method, command.path, reply(401, "{}"));
    auto ended = command.run(t.ctx());
    ASSERT_FALSE(ended) << command.name;
    EXPECT_EQ(ended.error().report(), "") << command.name;
    EXPECT_EQ(t.out_text(), "") << command.name;
    EXPECT_EQ(
        t.err_text(),
        colors ? "\x1b[33m\x1b[1m!\x1b[0m Session expired. Please run `tarrydex login` again.\n" : kExpired)
        << command.name;
    EXPECT_EQ(t.sent(), std::vector<std::string>{command.method + " " + t.url(command.path)}) << command.name;
    EXPECT_FALSE(std::filesystem::exists(t.token_file())) << command.name;
    EXPECT_FALSE(std::filesystem::exists(scratch.root() / "x.md"));

    // From now on nothing is sent and nothing shown, not even from the cache.
    t.transport().clear_requests();
    t.clear_output();
    auto next = run_list({}, t.ctx());
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().report(), "Error: " + kNotLoggedIn + "\n");
    EXPECT_TRUE(t.sent().empty());
    EXPECT_EQ(t.out_text() + t.err_text(), "");
  }
}

TEST(IdeaCommandSession, WithoutATokenNothingIsSentAndTheCacheIsNotOpened) {
  TestContext t;
  for (const Command& command : every_command(t.root() / "x.md")) {
    auto r = command.run(t.ctx());
    ASSERT_FALSE(r) << command.name;
    EXPECT_EQ(r.error().report(), "Error: " + kNotLoggedIn + "\n") << command.name;
  }
  EXPECT_TRUE(t.transport().requests().empty());
  EXPECT_EQ(t.out_text(), "");
  EXPECT_EQ(t.err_text(), "");
  EXPECT_FALSE(std::filesystem::exists(t.cache_dir()));
}

TEST(IdeaCommandSession, AnUnreadableTokenStoreEndsTheCommandBeforeAnythingIsSent) {
  TestContext t;
  std::filesystem::create_directories(t.token_file());  // a directory where the file should be
  for (const Command& command : every_command(t.root() / "x.md")) {
    auto r = command.run(t.ctx());
    ASSERT_FALSE(r) << command.name;
    EXPECT_NE(r.error().message(), kNotLoggedIn) << command.name;
  }
  EXPECT_TRUE(t.transport().requests().empty());
  EXPECT_EQ(t.out_text(), "");
}

// A failure quoting what the service (or the connection) said is reported
// with its control characters made visible, so the report can neither
// retitle nor clear the terminal; the rest of the text is kept.
TEST(IdeaCommandSession, TheErrorReportCannotDriveTheTerminal) {
  struct Case {
    Command command;
    net::FakeTransport::Answer answer;
    std::string report;
  };
  const Case cases[] = {
      {{"show", [](Context& c) { return run_show({.uuid = "0f3c9a1b"}, c); }, "GET", "/ideas/0f3c9a1b"},
       reply(500,
             "\x1b]0;pwned\x07 boom \x1b[2J \xc2\x9b"
             "1m end"),
       "Error: Server error: 500 Internal Server Error: ^[]0;pwned^G boom ^[[2J M-^[1m end\n"},
      {{"list", [](Context& c) { return run_list({}, c); }, "GET", "/ideas"},
       broken_body("{\"data\":[",
                   "reset \x1b[2J\x07 by peer \xc2\x9b"
                   "2J"),
       "Error: Failed to parse ideas response\n\nCaused by:\n"
       "    0: error reading response body\n"
       "    1: reset ^[[2J^G by peer M-^[2J\n"},
  };
  for (const Case& c : cases) {
    ServiceContext t({.out_is_terminal = true, .colors = true});
    t.answer(c.command.method, c.command.path, c.answer);
    auto r = c.command.run(t.ctx());
    ASSERT_FALSE(r) << c.command.name;
    const std::string report = r.error().report();
    EXPECT_EQ(report, c.report) << c.command.name;
    EXPECT_EQ(report.find_first_of("\x1b\x07"), std::string::npos);
    EXPECT_EQ(report.find("\xc2\x9b"), std::string::npos);
  }
}

}  // namespace
}  // namespace tarrydex::cli::testing
