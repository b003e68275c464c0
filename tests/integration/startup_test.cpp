// The whole program's start-up: grammar, configuration and the error report,
// run as a user would run it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <functional>
#include <vector>

#include "support/sandbox.hpp"
#include "support/scripted_server.hpp"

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
                                        {"list", "--limit", "-1"},
                                        {"show"},
                                        {"show", "a", "b"}}) {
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
  const std::vector<std::vector<std::string>> commands = {{},
                                                          {"tui"},
                                                          {"login"},
                                                          {"logout"},
                                                          {"list"},
                                                          {"show", "abc"},
                                                          {"search", "q"},
                                                          {"done", "abc"},
                                                          {"export", "abc"},
                                                          {"update"},
                                                          {"update", "--check"}};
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
  EXPECT_EQ(file.err.rfind("WARNING: API URL does not use HTTPS (http://10.1.2.3/api). Your auth token will "
                           "be sent in cleartext.\n",
                           0),
            0u)
      << file.err;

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

// `status` names the setting that gave the URL, as the run's configuration
// found it. Without a token it asks no service, and says so with status 1.
TEST(Startup, StatusNamesWhereTheUrlCameFrom) {
  Sandbox sb;
  const std::string file = (sb.config_dir() / "config.toml").string();
  struct Case {
    const char* name;
    std::function<void()> set;
    std::string line;
  };
  const Case cases[] = {
      {"environment", [&] { sb.env["TARRYDEX_API_URL"] = "https://env.test/api"; },
       "API URL:  https://env.test/api (from TARRYDEX_API_URL)\n"},
      {"file",
       [&] {
         sb.env.erase("TARRYDEX_API_URL");
         sb.write_file(file, "api_url = \"https://file.test/api\"\n");
       },
       "API URL:  https://file.test/api (from " + file + ")\n"},
      {"default",
       [&] {
         sb.env.erase("TARRYDEX_API_URL");
         std::filesystem::remove(file);
       },
       " (the built-in default)\n"},
  };
  for (const Case& c : cases) {
    c.set();
    auto r = sb.run({"status"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    const std::string first = r.out.substr(0, r.out.find('\n') + 1);
    EXPECT_TRUE(first.size() >= c.line.size() &&
                first.compare(first.size() - c.line.size(), c.line.size(), c.line) == 0)
        << c.name << ": " << r.out;
    EXPECT_NE(r.out.find("Service:  not asked: no token\n"), std::string::npos) << c.name << ": " << r.out;
  }
}

// Only a plain file of bounded size is read as the configuration: a FIFO
// must not hold every command up, and a huge file is refused before it is
// read. A link (a dotfiles folder's) is read through to a plain file only.
// Each refusal names the file and the cause.
TEST(Startup, ConfigFileReadFailuresNameThePathAndTheCause) {
  Sandbox sb;
  sb.env.erase("TARRYDEX_API_URL");
  const auto path = sb.config_dir() / "config.toml";
  const std::string good = "api_url = \"http://localhost:9/api\"\n";
  const auto padded = [&](std::size_t size) {
    return good + "#" + std::string(size - good.size() - 2, 'x') + "\n";
  };
  sb.write_file(sb.root() / "real.toml", good);
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string error;  // the whole report; empty: the file is used
  };
  const std::vector<Case> cases = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "Error: " + path.string() + ": not a regular file\n"},
      {"link to a file", [&] { std::filesystem::create_symlink(sb.root() / "real.toml", path); }, ""},
      {"link to a fifo",
       [&] {
         ASSERT_EQ(::mkfifo((sb.root() / "fifo").c_str(), 0600), 0);
         std::filesystem::create_symlink(sb.root() / "fifo", path);
       },
       "Error: " + path.string() + ": not a regular file\n"},
      {"1 MiB", [&] { sb.write_file(path, padded(1024 * 1024)); }, ""},
      {"1 MiB and one byte", [&] { sb.write_file(path, padded(1024 * 1024 + 1)); },
       "Error: " + path.string() + ": larger than 1048576 bytes\n"},
      {"not UTF-8", [&] { sb.write_file(path, "api_url = \"http://localhost:9/\xff\"\n"); },
       "Error: " + path.string() + ": stream did not contain valid UTF-8\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(path);
    std::filesystem::remove(sb.root() / "fifo");
    std::filesystem::create_directories(sb.config_dir());
    c.make();
    auto r = sb.run({"list"}, "", std::chrono::seconds(10));
    EXPECT_FALSE(r.timed_out) << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    // A file that is used gets as far as the token: nobody is logged in.
    EXPECT_EQ(r.err, c.error.empty() ? "Error: Not logged in. Run `tarrydex login` first.\n" : c.error)
        << c.what;
  }
}

TEST(Startup, HttpsWarningOncePerRun) {
  Sandbox sb;
  const std::string warn = "WARNING: API URL does not use HTTPS (";
  struct Case {
    const char* url;
    int warnings;
  };
  for (const Case c :
       {Case{"http://localhost:9/api", 0}, Case{"http://127.0.0.1:9/api", 1},
        Case{"HTTPS://example.test/api", 1}, Case{"", 1}, Case{"http://localhost@127.0.0.1:9/api", 1}}) {
    sb.env["TARRYDEX_API_URL"] = c.url;
    auto r = sb.run({"list"});
    EXPECT_EQ(count(r.err, warn), c.warnings) << c.url << "\n" << r.err;
    if (c.warnings > 0) {
      EXPECT_EQ(r.err.rfind(warn + c.url + ")", 0), 0u) << r.err;
    }
  }
}

// A base URL that is not UTF-8 is an error naming the variable, not a
// reason to send the token to the configured host instead.
TEST(Startup, ANonUtf8BaseUrlIsAnErrorBeforeAnyRequest) {
  ScriptedServer configured([](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"data":[]})", "application/json");
  });
  Sandbox sb;
  sb.write_file(sb.config_dir() / ".token", "zq-secret");
  sb.write_file(sb.config_dir() / "config.toml",
                "api_url = \"http://localhost:" + std::to_string(configured.port()) + "/api\"\n");
  sb.env["TARRYDEX_API_URL"] = "http://localhost:" + std::to_string(configured.port()) + "/\xff/api";
  for (std::vector<std::string> args :
       {std::vector<std::string>{"list"}, {"update", "--check"}, {"logout"}}) {
    auto r = sb.run(args, "", std::chrono::seconds(20));
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(r.err, "Error: TARRYDEX_API_URL is not valid UTF-8\n") << args[0];
  }
  EXPECT_TRUE(configured.requests().empty());
  EXPECT_EQ(Sandbox::read_file(sb.config_dir() / ".token"), "zq-secret");
}

// The terminal application cannot start with a token that cannot be sent:
// it ends with the error before it touches the terminal.
TEST(Startup, TerminalAppRefusesATokenWithALineEnd) {
  Sandbox sb;
  sb.write_file(sb.config_dir() / ".token", "zq-secret\n");
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"tui"}}) {
    auto r = sb.run(args, "", std::chrono::seconds(20));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: The stored token holds a line end; run `tarrydex login` again\n");
  }
}

}  // namespace
}  // namespace tarrydex::testing
