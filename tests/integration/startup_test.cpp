// The whole program's start-up: grammar, configuration and the error report,
// run as a user would run it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/sandbox.hpp"

namespace tarrydex::testing {
namespace {

int count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (auto pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1)) ++n;
  return n;
}

TEST(Startup, VersionAndHelp) {
  Sandbox sb;
  auto v = sb.run({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "tarrydex 0.1.10\n");
  EXPECT_EQ(v.err, "");
  auto h = sb.run({"--help"});
  EXPECT_EQ(h.status, 0);
  EXPECT_NE(h.out.find("CLI and TUI for Tarrydex idea capture"), std::string::npos);
  auto list = sb.run({"list", "--help"});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("[default: smart]"), std::string::npos);
}

TEST(Startup, UsageErrorsExitTwoBeforeConfiguration) {
  Sandbox sb;
  sb.write_file(sb.config_dir() / "config.toml", "this is = = not toml");
  sb.env.erase("TARRYDEX_API_URL");
  for (std::vector<std::string> args : {std::vector<std::string>{"list", "--sort", "Smart"},
                                        {"list", "--limit", "-1"}, {"show"}, {"search", "a", "b"}}) {
    auto r = sb.run(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("TOML"), std::string::npos) << r.err;
  }
}

TEST(Startup, MalformedConfigFailsEveryCommand) {
  Sandbox sb;
  sb.env.erase("TARRYDEX_API_URL");
  sb.write_file(sb.config_dir() / "config.toml", "api_url = \n");
  const std::vector<std::vector<std::string>> commands = {
      {}, {"tui"}, {"login"}, {"logout"}, {"list"}, {"show", "abc"}, {"search", "q"},
      {"done", "abc"}, {"export", "abc"}, {"update"}, {"update", "--check"}};
  for (const auto& args : commands) {
    auto r = sb.run(args, "", std::chrono::seconds(20));
    EXPECT_EQ(r.status, 1) << (args.empty() ? "(none)" : args[0]);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Error: TOML parse error at line 1", 0), 0u) << r.err;
  }
  EXPECT_EQ(sb.run({"--help"}).status, 0);
  EXPECT_EQ(sb.run({"--version"}).status, 0);
}

TEST(Startup, ConfigFileRules) {
  Sandbox sb;
  sb.env.erase("TARRYDEX_API_URL");
  // An empty file does not fall back to the default.
  sb.write_file(sb.config_dir() / "config.toml", "");
  auto empty = sb.run({"list"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("missing field `api_url`"), std::string::npos) << empty.err;

  // A cleartext URL in the file draws the warning with that URL.
  sb.write_file(sb.config_dir() / "config.toml", "api_url = \"http://10.1.2.3/api\"\nextra = true\n");
  auto file = sb.run({"list"});
  EXPECT_EQ(file.err.rfind("WARNING: API URL does not use HTTPS (http://10.1.2.3/api). Your auth token will be sent in cleartext.\n", 0), 0u) << file.err;

  // A file that is a directory cannot be read: the OS message is the error.
  std::filesystem::remove(sb.config_dir() / "config.toml");
  std::filesystem::create_directories(sb.config_dir() / "config.toml");
  auto dir = sb.run({"list"});
  EXPECT_EQ(dir.status, 1);
  EXPECT_NE(dir.err.find("Is a directory"), std::string::npos) << dir.err;

  // The environment variable wins: the unreadable file is never opened.
  sb.env["TARRYDEX_API_URL"] = "http://localhost:9/api";
  auto env = sb.run({"list"});
  EXPECT_EQ(env.err.find("Is a directory"), std::string::npos) << env.err;
  EXPECT_EQ(env.err.find("WARNING"), std::string::npos) << env.err;

  // No variable and no file: the default, silently.
  sb.env.erase("TARRYDEX_API_URL");
  std::filesystem::remove_all(sb.config_dir());
  auto none = sb.run({"list"});
  EXPECT_EQ(none.err.find("WARNING"), std::string::npos) << none.err;
  EXPECT_EQ(none.err.find("config"), std::string::npos) << none.err;
}

TEST(Startup, HttpsWarningOncePerRun) {
  Sandbox sb;
  const std::string warn = "WARNING: API URL does not use HTTPS (";
  struct Case {
    const char* url;
    int warnings;
  };
  for (const Case c : {Case{"http://localhost:9/api", 0}, Case{"http://127.0.0.1:9/api", 1},
                       Case{"HTTPS://example.test/api", 1}, Case{"", 1},
                       Case{"http://localhost@127.0.0.1:9/api", 1}}) {
    sb.env["TARRYDEX_API_URL"] = c.url;
    auto r = sb.run({"list"});
    EXPECT_EQ(count(r.err, warn), c.warnings) << c.url << "\n" << r.err;
    if (c.warnings > 0) {
      EXPECT_EQ(r.err.rfind(warn + c.url + ")", 0), 0u) << r.err;
    }
  }
}

}  // namespace
}  // namespace tarrydex::testing
