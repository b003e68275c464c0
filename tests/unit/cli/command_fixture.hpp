// What the in-process command tests share: a signed-in context whose idea
// service answers with the five ideas of tests/fixtures/cli_ideas.json, and
// the texts every command prints the same way.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/models.hpp"
#include "cli/done.hpp"
#include "cli/export.hpp"
#include "cli/list.hpp"
#include "cli/login.hpp"
#include "cli/search.hpp"
#include "cli/show.hpp"
#include "support/idea_service.hpp"
#include "support/ideas.hpp"
#include "support/test_context.hpp"

namespace tarrydex::cli::testing {

using tarrydex::testing::IdeaService;
using tarrydex::testing::TestContext;
using tarrydex::testing::TestContextOptions;

inline const std::string kGarden = "0f3c9a1b-0000-4000-8000-000000000001";
inline const std::string kBank = "7d21e4aa-0000-4000-8000-000000000002";  // done, no title
inline const std::string kCafe = "c4fe0000-0000-4000-8000-000000000003";
inline const std::string kEscape = "e5c00000-0000-4000-8000-000000000004";  // controls in its title
inline const std::string kLetter = "d0d0d0d0-0000-4000-8000-000000000005";  // 70-character content

inline constexpr const char* kToken = "token-of-ada";
inline const std::string kOffline = "! offline — showing cached data\n";
inline const std::string kSearchOffline = "! offline — searching cached data\n";
inline const std::string kExpired = "! Session expired. Please run `tarrydex login` again.\n";
inline const std::string kNotLoggedIn = "Not logged in. Run `tarrydex login` first.";
inline const std::string kHint = " ideas. Use `tarrydex show <uuid>` to view details.\n";
// What the service's connection says when it is offline().
inline const std::string kUnreachable = "Failed to connect to svc.test port 443: Connection refused";

// The fixture file's text, its ideas, and one of them by uuid.
const std::string& fixture_body();
const std::vector<Idea>& fixture_ideas();
Idea fixture_idea(const std::string& uuid);
using tarrydex::testing::data_of;
using tarrydex::testing::data_one;

// Scripted answers: a status with a body, no answer at all, and a body that
// breaks off after its status.
net::FakeTransport::Answer reply(long status, std::string body = {});
net::FakeTransport::Answer unreachable();
net::FakeTransport::Answer broken_body(std::string body, std::string error);

// A signed-in user of a service that answers the listing and each idea by
// its uuid and by its eight-character prefix, and no other route: searches
// and toggles are scripted by each test, so a request it did not expect
// fails as an unreachable service would.
class ServiceContext : public TestContext {
 public:
  explicit ServiceContext(TestContextOptions options = {});

  IdeaService service{*this};

  // Answers "METHOD /path" (under the base URL; a query in the path must
  // match exactly) with `answer` from now on.
  void answer(const std::string& method, const std::string& path, net::FakeTransport::Answer answer);
  // Every request fails as an unreachable service would, with kUnreachable;
  // the scripted answers come back with online().
  void offline();
  void online();
  // Runs `list` once, so that the cache holds every fixture idea.
  void fill_cache();
  // The URLs of the requests sent so far, each as "METHOD URL".
  std::vector<std::string> sent();
};

// Runs the test body in another working directory (export writes its
// default file name there) and returns to the old one.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path old_;
};

std::string read_file(const std::filesystem::path& path);

// What the context's cache holds: the uuids of its ideas (sorted), and the
// stored sync time (none when there is none).
std::vector<std::string> cached_uuids(TestContext& t);
std::optional<std::string> stored_sync_time(TestContext& t);
// The fixture ideas are userId 1's. This one is userId 2's: a copy of the
// café idea whose uuid sorts before every fixture uuid.
Idea second_account_idea();
// The fixture's uuids, sorted.
std::vector<std::string> fixture_uuids();
// Writes the fixture ideas and second_account_idea() straight into the
// context's cache and records a sync time, as logins of both accounts on
// this machine would have left them.
void cache_two_accounts(TestContext& t);

}  // namespace tarrydex::cli::testing
