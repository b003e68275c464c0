// `status` in-process: each state a user can be in, in text and as JSON,
// from one call to the service and the files, changing none of them.
#include "cli/status.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include "cache/sqlite.hpp"
#include "core/version.hpp"
#include "unit/cli/command_fixture.hpp"
#include "update/cached_version.hpp"

namespace tarrydex::cli::testing {
namespace {

// Every `{root}` in `s` as the context's temporary root.
std::string at_root(std::string s, const TestContext& t) {
  const std::string root = t.root().string();
  for (std::size_t at = s.find("{root}"); at != std::string::npos; at = s.find("{root}", at + root.size())) {
    s.replace(at, 6, root);
  }
  for (std::size_t at = s.find("{version}"); at != std::string::npos; at = s.find("{version}", at)) {
    s.replace(at, 9, kVersion);
  }
  return s;
}

void remember_version(TestContext& t, const std::string& version) {
  update::write_cached_version(*t.ctx().dirs.home, version);
}

void set_sync_time(TestContext& t, const std::string& when) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((t.cache_dir() / "cache.db").c_str(), &raw), SQLITE_OK);
  cache::sqlite::Connection db(raw);
  const std::string sql =
      "INSERT OR REPLACE INTO meta (key, value) VALUES ('last_synced_at', '" + when + "')";
  ASSERT_TRUE(cache::sqlite::exec(db.get(), sql.c_str()));
}

// The JSON every case prints, its values as <placeholders>: a case names the
// values it expects, the rest are those of a user who is logged out.
const std::string kJsonLayout = R"({
  "version": "{version}",
  "api": {
    "url": "https://svc.test/api",
    "source": <api.source>,
    "config_file": <api.config_file>
  },
  "token": {
    "place": <token.place>,
    "file": <token.file>,
    "error": null
  },
  "service": {
    "state": <service.state>,
    "account": <service.account>,
    "account_name": <service.account_name>,
    "account_email": <service.account_email>,
    "error": <service.error>
  },
  "cache": {
    "path": "{root}/cache/tarrydex-cli/cache.db",
    "state": <cache.state>,
    "ideas": <cache.ideas>,
    "last_sync": <cache.last_sync>,
    "error": null
  },
  "release": {
    "latest_known": <release.latest_known>,
    "update_available": <release.update_available>
  },
  "logged_in": <logged_in>
}
)";

std::string expected_json(std::map<std::string, std::string> values) {
  const std::map<std::string, std::string> logged_out = {
      {"api.source", R"("default")"}, {"token.place", R"("none")"}, {"service.state", R"("not_asked")"},
      {"cache.state", R"("none")"},   {"logged_in", "false"},
  };
  values.insert(logged_out.begin(), logged_out.end());  // keeps the case's own
  std::string json = kJsonLayout;
  for (std::size_t open = json.find('<'); open != std::string::npos; open = json.find('<', open)) {
    const std::size_t close = json.find('>', open);
    const auto it = values.find(json.substr(open + 1, close - open - 1));
    const std::string value = it == values.end() ? "null" : it->second;
    json.replace(open, close - open + 1, value);
    open += value.size();
  }
  return json;
}

struct Case {
  const char* name;
  // Puts the context into the state; none signs nobody in.
  std::function<std::unique_ptr<TestContext>()> make;
  // The service is asked exactly when a token is stored.
  bool asks;
  bool logged_in;
  std::string text;
  // The JSON's values that differ from a logged-out user's.
  std::map<std::string, std::string> json;
};

std::vector<Case> cases() {
  return {
      {"logged out",
       [] { return std::make_unique<TestContext>(); },
       false,
       false,
       "API URL:  https://svc.test/api (the built-in default)\n"
       "Token:    none: run `tarrydex login`\n"
       "Service:  not asked: no token\n"
       "Cache:    none yet ({root}/cache/tarrydex-cli/cache.db)\n"
       "Version:  {version}; the latest release is not known yet (`tarrydex update --check` asks)\n",
       {}},
      {"logged in and accepted",
       [] {
         auto t = std::make_unique<ServiceContext>();
         t->ctx().api_url_source = ApiUrlSource::Environment;
         t->fill_cache();
         set_sync_time(*t, "2025-03-10 10:00:00");  // two hours before the context's clock
         remember_version(*t, "0.2.0");
         return t;
       },
       true,
       true,
       "API URL:  https://svc.test/api (from TARRYDEX_API_URL)\n"
       "Token:    stored in {root}/config/tarrydex-cli/.token\n"
       "Service:  ✓ accepts the token: account 1\n"
       "Cache:    {root}/cache/tarrydex-cli/cache.db: 5 ideas, last sync 2 hours ago\n"
       "Version:  {version}; 0.2.0 is available: run `tarrydex update`\n",
       {{"api.source", R"("environment")"},
        {"token.place", R"("file")"},
        {"token.file", R"("{root}/config/tarrydex-cli/.token")"},
        {"service.state", R"("accepted")"},
        {"service.account", "1"},
        {"cache.state", R"("present")"},
        {"cache.ideas", "5"},
        {"cache.last_sync", R"("2 hours ago")"},
        {"release.latest_known", R"("0.2.0")"},
        {"release.update_available", "true"},
        {"logged_in", "true"}}},
      {"accepted, with no ideas to name the account",
       [] {
         auto t = std::make_unique<ServiceContext>();
         t->ctx().api_url_source = ApiUrlSource::File;
         t->answer("GET", "/ideas", reply(200, R"({"data":[]})"));
         remember_version(*t, std::string(kVersion));
         return t;
       },
       true,
       true,
       "API URL:  https://svc.test/api (from {root}/config/tarrydex-cli/config.toml)\n"
       "Token:    stored in {root}/config/tarrydex-cli/.token\n"
       "Service:  ✓ accepts the token: account unknown (no ideas yet)\n"
       "Cache:    none yet ({root}/cache/tarrydex-cli/cache.db)\n"
       "Version:  {version}; up to date (latest known: {version})\n",
       {{"api.source", R"("file")"},
        {"api.config_file", R"("{root}/config/tarrydex-cli/config.toml")"},
        {"token.place", R"("file")"},
        {"token.file", R"("{root}/config/tarrydex-cli/.token")"},
        {"service.state", R"("accepted")"},
        {"release.latest_known", R"("{version}")"},
        {"release.update_available", "false"},
        {"logged_in", "true"}}},
      {"rejected",
       [] {
         auto t = std::make_unique<ServiceContext>();
         t->answer("GET", "/ideas", reply(401, "{}"));
         return t;
       },
       true,
       false,
       "API URL:  https://svc.test/api (the built-in default)\n"
       "Token:    stored in {root}/config/tarrydex-cli/.token\n"
       "Service:  ! rejects the token: run `tarrydex login` again\n"
       "Cache:    none yet ({root}/cache/tarrydex-cli/cache.db)\n"
       "Version:  {version}; the latest release is not known yet (`tarrydex update --check` asks)\n",
       {{"token.place", R"("file")"},
        {"token.file", R"("{root}/config/tarrydex-cli/.token")"},
        {"service.state", R"("rejected")"},
        {"service.error", R"("Unauthorized — please run `tarrydex login`")"}}},
      {"offline",
       [] {
         auto t = std::make_unique<ServiceContext>();
         t->fill_cache();  // written now, which lies after the context's clock
         t->offline();
         return t;
       },
       true,
       false,
       "API URL:  https://svc.test/api (the built-in default)\n"
       "Token:    stored in {root}/config/tarrydex-cli/.token\n"
       "Service:  ! offline: Network error: " +
           kUnreachable +
           "\n"
           "Cache:    {root}/cache/tarrydex-cli/cache.db: 5 ideas, last sync just now\n"
           "Version:  {version}; the latest release is not known yet (`tarrydex update --check` asks)\n",
       {{"token.place", R"("file")"},
        {"token.file", R"("{root}/config/tarrydex-cli/.token")"},
        {"service.state", R"("offline")"},
        {"service.error", "\"Network error: " + kUnreachable + "\""},
        {"cache.state", R"("present")"},
        {"cache.ideas", "5"},
        {"cache.last_sync", R"("just now")"}}},
  };
}

// Each state in text and in JSON. Whatever the answer, status only looks:
// the token stays (even a rejected one, with no session message), the
// cache is neither created nor written, and the token is never shown.
// The values line up after the longest label, whatever its length: a
// label of ten characters or more once threw instead.
TEST(StatusCommand, LabelsAreAlignedAfterTheLongestOne) {
  TestContext t;
  const LabelledLine short_labels[] = {{"API URL", "a"}, {"Token", "b"}};
  EXPECT_EQ(labelled_lines(t.ctx().out, short_labels), "API URL:  a\nToken:    b\n");
  const LabelledLine long_labels[] = {{"Configuration", "c"}, {"Cache", "d"}};
  EXPECT_EQ(labelled_lines(t.ctx().out, long_labels), "Configuration:  c\nCache:          d\n");
}

TEST(StatusCommand, ReportsEachStateInTextAndJson) {
  for (const Case& c : cases()) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (json ? " --json" : ""));
      std::unique_ptr<TestContext> t = c.make();
      const bool had_cache = std::filesystem::exists(t->cache_dir() / "cache.db");
      const auto uuids_before = had_cache ? cached_uuids(*t) : std::vector<std::string>{};
      const auto sync_before = had_cache ? stored_sync_time(*t) : std::nullopt;
      t->transport().clear_requests();

      Status r = run_status({.json = json}, t->ctx());

      EXPECT_EQ(t->out_text(), at_root(json ? expected_json(c.json) : c.text, *t));
      EXPECT_EQ(t->err_text(), "");
      EXPECT_EQ(r.ok(), c.logged_in);
      if (!r) {
        EXPECT_EQ(r.error().report(), "");  // the screen said why
      }
      std::vector<std::string> sent;
      for (const net::Request& req : t->transport().requests()) sent.push_back(req.method + " " + req.url);
      EXPECT_EQ(sent,
                c.asks ? std::vector<std::string>{"GET " + t->url("/ideas")} : std::vector<std::string>{});
      EXPECT_EQ(t->out_text().find(kToken), std::string::npos);
      EXPECT_EQ(std::filesystem::exists(t->token_file()), c.asks);
      EXPECT_EQ(std::filesystem::exists(t->cache_dir() / "cache.db"), had_cache);
      if (had_cache) {
        EXPECT_EQ(cached_uuids(*t), uuids_before);
        EXPECT_EQ(stored_sync_time(*t), sync_before);
      }
    }
  }
}

// The URL comes from the environment and the errors quote the service:
// the text cannot drive the terminal, and JSON keeps the bytes, escaped.
TEST(StatusCommand, TextFromOutsideCannotDriveTheTerminal) {
  const std::string url = "https://svc.test/api\x1b]0;pwned\x07";
  ServiceContext t({.base_url = url, .out_is_terminal = true});
  t.answer("GET", "/ideas", reply(500, "\x1b[2J boom"));

  ASSERT_FALSE(run_status({}, t.ctx()));
  const std::string text = t.out_text();
  EXPECT_NE(text.find("API URL:  https://svc.test/api^[]0;pwned^G (the built-in default)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Service:  ! Server error: 500 Internal Server Error: ^[[2J boom\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);

  t.clear_output();
  ASSERT_FALSE(run_status({.json = true}, t.ctx()));
  const std::string json = t.out_text();
  EXPECT_NE(json.find(R"("url": "https://svc.test/api\u001b]0;pwned\u0007",)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("state": "failed",)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("error": "Server error: 500 Internal Server Error: \u001b[2J boom")"),
            std::string::npos)
      << json;
}

// A token store that cannot be read, and a cache that is no database, are
// reported as such: status never fails on what it looks at.
TEST(StatusCommand, UnreadableTokenAndCacheAreReportedNotFatal) {
  TestContext t;
  std::filesystem::create_directories(t.token_file());  // a directory where the file should be
  std::filesystem::create_directories(t.cache_dir());
  std::ofstream(t.cache_dir() / "cache.db") << std::string(4096, 'x');

  ASSERT_FALSE(run_status({}, t.ctx()));
  const std::string text = t.out_text();
  EXPECT_NE(text.find("Token:    unreadable: Failed to read token file: "), std::string::npos) << text;
  EXPECT_NE(text.find("Service:  not asked: the token cannot be read\n"), std::string::npos) << text;
  EXPECT_NE(text.find(at_root("Cache:    {root}/cache/tarrydex-cli/cache.db: unreadable: ", t)),
            std::string::npos)
      << text;
  EXPECT_TRUE(t.transport().requests().empty());
  // Left as it was, not moved aside as a command that writes would.
  EXPECT_FALSE(std::filesystem::exists(t.cache_dir() / "cache.db.corrupt"));
  EXPECT_EQ(std::filesystem::file_size(t.cache_dir() / "cache.db"), 4096u);
}

// The account by name: what the last login said of it, kept in the cache,
// shown only for the account the service listed.
TEST(StatusCommand, NamesTheAccountTheLastLoginNamed) {
  for (const std::int64_t remembered : {std::int64_t{1}, std::int64_t{7}}) {
    SCOPED_TRACE(remembered);
    ServiceContext t;
    t.fill_cache();
    auto cache = t.ctx().open_cache();
    ASSERT_TRUE(cache);
    ASSERT_TRUE(cache->set_account({remembered, "Demo User", "demo@tarrydex.test"}).ok());
    ASSERT_TRUE(run_status({}, t.ctx()));
    const std::string line = remembered == 1
                                 ? "Service:  ✓ accepts the token: account Demo User <demo@tarrydex.test>\n"
                                 : "Service:  ✓ accepts the token: account 1\n";
    EXPECT_NE(t.out_text().find(line), std::string::npos) << t.out_text();
    t.clear_output();
    ASSERT_TRUE(run_status({.json = true}, t.ctx()));
    EXPECT_EQ(t.out_text().find(R"("account_name": "Demo User")") != std::string::npos, remembered == 1)
        << t.out_text();
  }
}

// The keys the JSON holds are listed once, with the writer; the help is
// made from that list, and the reference's table must name the same keys in
// the same order.
TEST(StatusJson, TheReferencesTableNamesEveryKeyInOrder) {
  std::ifstream in(std::string(TARRYDEX_SOURCE_DIR) + "/docs/reference.md");
  ASSERT_TRUE(in);
  std::stringstream readme;
  readme << in.rdbuf();
  const std::string text = readme.str();
  const std::size_t table =
      text.find("\n| Key | Value |\n", text.find("`--json` prints the same as one object"));
  ASSERT_NE(table, std::string::npos);
  std::vector<std::string> listed;
  // Each row's first cell: its keys in backquotes, comma-separated.
  for (std::size_t line = table + 1; line < text.size() && text[line] == '|';
       line = text.find('\n', line) + 1) {
    const std::string row = text.substr(line, text.find('\n', line) - line);
    const std::string cell = row.substr(0, row.find(" |", 1));
    for (std::size_t q = cell.find('`'); q != std::string::npos; q = cell.find('`', q)) {
      const std::size_t close = cell.find('`', q + 1);
      listed.push_back(cell.substr(q + 1, close - q - 1));
      q = close + 1;
    }
  }
  std::vector<std::string> keys;
  for (std::string_view k : status_json_keys()) keys.emplace_back(k);
  EXPECT_EQ(listed, keys);

  // And the help names each of them.
  const std::string_view help = status_after_help();
  for (std::string_view k : status_json_keys()) EXPECT_NE(help.find(k), std::string_view::npos) << k;
}

}  // namespace
}  // namespace tarrydex::cli::testing
