// The reference service itself: start-up, seeds, lookup rules, releases,
// persistence, and the test-control routes other tests rely on.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/models.hpp"
#include "support/process.hpp"
#include "support/service.hpp"

namespace tarrydex::testing {
namespace {

namespace fs = std::filesystem;

// A folder of its own for one test, removed with its content when the object goes. The process id
// keeps test programs running side by side apart, and the counter does the same for several
// folders within one process.
struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() /
           ("tarrydex-svc-" + std::to_string(::getpid()) + "-" + std::to_string(++counter()));
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  static int& counter() {
    static int n = 0;
    return n;
  }
  void write(const fs::path& rel, const std::string& content) const {
    fs::create_directories((path / rel).parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a service started next reads it.
    std::ofstream(path / rel, std::ios::binary) << content;
  }
};

httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// Two ways to fail before serving, told apart by exit status: 2 with a usage text when the
// arguments do not do, 1 when they are fine but the seed's content is refused.
TEST(ReferenceServiceStartup, RefusesBadArgumentsAndSeeds) {
  const Environment env = current_environment();
  auto usage = run_process({TARRYDEX_SERVICE_BIN_FOR_TESTS, "--port", "0"}, env);
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("usage:"), std::string::npos);

  TempDir dir;
  // The user is complete and the idea's owner matches, so the number given as `content` is what
  // gets the seed refused.
  dir.write("bad.json",
            R"({"users":[{"name":"x","email":"a@b","password":"p"}],"ideas":[{"owner":"a@b","content":5}]})");
  auto bad = run_process(
      {TARRYDEX_SERVICE_BIN_FOR_TESTS, "--port", "0", "--seed", (dir.path / "bad.json").string()}, env);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "") << "nothing is announced when the seed is refused";
  EXPECT_NE(bad.err.find("invalid type: integer `5`, expected a string"), std::string::npos) << bad.err;
}

TEST(ReferenceServiceStartup, DemoAndGeneratedSeedsLoad) {
  ReferenceService demo(ServiceOptions::seeded(std::string(TARRYDEX_SOURCE_DIR) + "/service/seed/demo.json"));
  httplib::Client c("127.0.0.1", demo.port());
  auto ideas = c.Get("/api/ideas", bearer(demo.token_for("demo@tarrydex.test", "tarrydex-demo")));
  ASSERT_TRUE(ideas);
  auto decoded = api::parse_ideas_response(ideas->body);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message();
  EXPECT_EQ(decoded->size(), 30u);

  TempDir dir;
  // The generator writes the seed to standard output. Saving exactly that and starting a service
  // from it shows that the output is a complete seed file with nothing else mixed in.
  auto generated = run_process(
      {TARRYDEX_SERVICE_BIN_FOR_TESTS, "--generate", "250", "--email", "g@tarrydex.test", "--password", "pw"},
      current_environment());
  ASSERT_EQ(generated.status, 0) << generated.err;
  dir.write("gen.json", generated.out);
  ReferenceService big(ServiceOptions::seeded((dir.path / "gen.json").string()));
  httplib::Client b("127.0.0.1", big.port());
  auto all = b.Get("/api/ideas", bearer(big.token_for("g@tarrydex.test", "pw")));
  ASSERT_TRUE(all);
  auto many = api::parse_ideas_response(all->body);
  ASSERT_TRUE(many.ok()) << many.error().message();
  // All 250 ideas arrive in the answer to one request, so a client need not ask for further pages.
  EXPECT_EQ(many->size(), 250u);
}

TEST(ReferenceServiceIdeas, LookupIsPerUserByUuidOrUniquePrefix) {
  ReferenceService service;
  httplib::Client c("127.0.0.1", service.port());
  const auto h = bearer(service.token_for(ReferenceService::kEmail, ReferenceService::kPassword));
  struct Case {
    std::string id;
    int status;
  };
  // A prefix must fit exactly one idea and may be in capitals: `a1b2c3d4` alone fits more than one
  // and gives 409, while adding `-1111` settles it. Another user's idea and a deleted one answer
  // 404, so the status does not reveal that they exist. `%25` is an encoded percent sign, which an
  // SQL LIKE pattern would take to match everything; here it has to match nothing.
  for (const Case& k :
       {Case{"a1b2c3d4-1111-4aaa-8aaa-000000000001", 200}, Case{"A1B2C3D4-1111", 200}, Case{"a1b2c3d4", 409},
        Case{"d00d0000", 404} /* another user's */, Case{"c0ffee00", 404} /* deleted */, Case{"%25", 404}}) {
    auto r = c.Get(("/api/ideas/" + k.id).c_str(), h);
    ASSERT_TRUE(r) << k.id;
    EXPECT_EQ(r->status, k.status) << k.id << ": " << r->body;
  }
  auto unauth = c.Get("/api/ideas", bearer("not-a-token"));
  ASSERT_TRUE(unauth);
  EXPECT_EQ(unauth->status, 401);
}

TEST(ReferenceServiceReleases, ServesTheFolderVerbatim) {
  TempDir dir;
  // The final newline is part of the content, so a service that parsed the record and wrote it out
  // again would be noticed when the body is compared.
  const std::string latest = R"({"version":"0.2.0","platforms":{}})"
                             "\n";
  dir.write("latest.json", latest);
  dir.write("0.2.0/linux-x86_64.tar.gz", std::string("\x1f\x8b\x08\x00binary", 10));
  dir.write("secret.tar.gz", "outside");
  ServiceOptions options;
  options.releases = dir.path.string();
  ReferenceService service(options);
  httplib::Client c("127.0.0.1", service.port());
  auto l = c.Get("/api/cli/latest");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->status, 200);
  EXPECT_EQ(l->body, latest);
  auto d = c.Get("/api/cli/download/0.2.0/linux-x86_64");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->status, 200);
  EXPECT_EQ(d->body, std::string("\x1f\x8b\x08\x00binary", 10));
  // The first two name a platform and a version that are not in the folder. The other two try to
  // climb out of it, once with a plain `..` as the version and once with encoded slashes inside
  // the platform name.
  for (const char* path : {"/api/cli/download/0.2.0/other", "/api/cli/download/0.9.9/linux-x86_64",
                           "/api/cli/download/../secret", "/api/cli/download/0.2.0/..%2F..%2Fsecret"}) {
    auto r = c.Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 404) << path;
  }
  // Without a releases folder the route answers 404 rather than an empty record.
  ReferenceService without;
  auto none = httplib::Client("127.0.0.1", without.port()).Get("/api/cli/latest");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);
}

TEST(ReferenceServiceStorage, DatabaseKeepsStateAndNoPlainPasswords) {
  // Declared before the services so that it is destroyed after them: the folder must not disappear
  // while a service still has its database there.
  TempDir dir;
  ServiceOptions options;
  options.db = (dir.path / "service.db").string();
  std::string token;
  {
    // The block ends the first service before the second opens the same database file, so what the
    // second knows can only have come from that file.
    ReferenceService first(options);
    token = first.token_for(ReferenceService::kEmail, ReferenceService::kPassword);
    auto r = httplib::Client("127.0.0.1", first.port())
                 .Post("/api/ideas/a1b2c3d4-1111-4aaa-8aaa-000000000001/complete", bearer(token), "",
                       "text/plain");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
  }
  ReferenceService second(options);
  auto r = httplib::Client("127.0.0.1", second.port()).Get("/api/ideas/a1b2c3d4-1111", bearer(token));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << "the token outlives the restart";
  auto idea = api::parse_idea_response(r->body);
  ASSERT_TRUE(idea.ok());
  EXPECT_TRUE(idea->is_done()) << "the toggle was kept";
  // The raw bytes of the file are searched, not its tables, so a plain password or token would
  // show up wherever in the file it was stored.
  std::ifstream db(dir.path / "service.db", std::ios::binary);
  std::ostringstream whole;
  whole << db.rdbuf();
  const std::string bytes = std::move(whole).str();
  EXPECT_EQ(bytes.find(ReferenceService::kPassword), std::string::npos);
  EXPECT_EQ(bytes.find(token), std::string::npos) << "only token digests are stored";
}

TEST(ReferenceServiceControl, OverridesCountDelayAndReset) {
  ReferenceService service;
  httplib::Client c("127.0.0.1", service.port());
  ServiceOverride slow;
  slow.path = "/api/ideas";
  slow.status = 503;
  slow.body = "busy";
  slow.delay_ms = 300;
  slow.times = 2;
  slow.headers["Retry-After"] = "7";
  ASSERT_TRUE(service.override_next(slow));
  // No token is sent, yet the answer is 503 and not 401: an override comes before the check of who
  // is asking. The time is measured at the client, so the delay can be tested only as a lower
  // bound.
  for (int i = 0; i < 2; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = c.Get("/api/ideas");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(r->body, "busy");
    EXPECT_EQ(r->get_header_value("Retry-After"), "7");
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
  }
  auto third = c.Get("/api/ideas");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->status, 401) << "after two answers the real route is back";

  // A count of -1 does not run out: the override goes on answering until reset() takes it away,
  // after which the missing token gives 401 again.
  slow.times = -1;
  slow.delay_ms = 0;
  ASSERT_TRUE(service.override_next(slow));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.Get("/api/ideas")->status, 503);
  ASSERT_TRUE(service.reset());
  EXPECT_EQ(c.Get("/api/ideas")->status, 401);

  auto log = service.requests();
  // Two delayed answers, the third request, three more with the lasting override and one after the
  // reset make seven. So reset() does not empty the log, and the control calls themselves are not
  // in it.
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].path, "/api/ideas");

  // With test control off, the control route answers like a path that does not exist.
  ServiceOptions plain;
  plain.test_control = false;
  ReferenceService closed(plain);
  auto r = httplib::Client("127.0.0.1", closed.port())
               .Post("/__test__/throttle", R"({"enabled":true})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
}

}  // namespace
}  // namespace tarrydex::testing
