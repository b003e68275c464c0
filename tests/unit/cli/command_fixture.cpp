/*
 * Gives the command tests a signed-in context with scripted HTTP answers, and helpers that fill or
 * inspect its cache. The JSON fixture is parsed into one shared list, from which the scripted
 * answers, the expected uuids and the cached ideas are all drawn. A failed parse, cache access or
 * token setup throws, so a broken setup does not look like a wrong result. To test a cache
 * fallback, call fill_cache() while the service is online and offline() after it.
 */
#include "unit/cli/command_fixture.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cache/sqlite.hpp"

namespace tarrydex::cli::testing {

std::string read_file(const std::filesystem::path& path) {
  // A file that cannot be opened gives an empty string, not an error. Binary mode keeps the bytes
  // as stored, which the exact comparisons of exported files need.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string& fixture_body() {
  static const std::string body =
      read_file(std::filesystem::path(TARRYDEX_SOURCE_DIR) / "tests/fixtures/cli_ideas.json");
  return body;
}

const std::vector<Idea>& fixture_ideas() {
  // If the lambda throws, the static stays uninitialized and the next call parses again, so later
  // tests report the same cause.
  static const std::vector<Idea> ideas = [] {
    auto parsed = api::parse_ideas_response(fixture_body());
    if (!parsed) throw std::runtime_error("cli_ideas.json: " + parsed.error().message());
    return std::move(parsed).value();
  }();
  return ideas;
}

Idea fixture_idea(const std::string& uuid) {
  for (const Idea& idea : fixture_ideas()) {
    if (idea.uuid() == uuid) return idea;
  }
  throw std::runtime_error("no fixture idea " + uuid);
}

net::FakeTransport::Answer reply(long status, std::string body) {
  net::FakeTransport::Answer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

net::FakeTransport::Answer unreachable() {
  net::FakeTransport::Answer a;
  a.failure = kUnreachable;
  return a;
}

net::FakeTransport::Answer broken_body(std::string body, std::string error) {
  net::FakeTransport::Answer a = reply(200, std::move(body));
  a.body_error = std::move(error);
  return a;
}

ServiceContext::ServiceContext(TestContextOptions options) : TestContext(std::move(options)) {
  if (!tokens().store(kToken)) throw std::runtime_error("cannot store the test token");
  service.unscripted = IdeaService::Unscripted::Unreachable;
  service.down_reason = kUnreachable;
  answer("GET", "/ideas", reply(200, fixture_body()));
  for (const Idea& idea : fixture_ideas()) {
    const std::string uuid(idea.uuid());
    answer("GET", "/ideas/" + uuid, reply(200, data_one(idea)));
    // For kGarden this is /ideas/0f3c9a1b. A shorter prefix such as 0f3c gets no GET route here.
    answer("GET", "/ideas/" + uuid.substr(0, 8), reply(200, data_one(idea)));
  }
}

void ServiceContext::answer(const std::string& method, const std::string& path,
                            net::FakeTransport::Answer a) {
  service.answer(method + " " + path, std::move(a));
}

void ServiceContext::offline() { service.down = true; }

void ServiceContext::online() { service.down = false; }

void ServiceContext::fill_cache() {
  if (!run_list({}, ctx())) throw std::runtime_error("list could not fill the cache");
  // The output and both request logs are emptied, so a test sees just what its own command prints
  // and sends.
  clear_output();
  transport().clear_requests();
  service.requests.clear();
}

std::vector<std::string> ServiceContext::sent() {
  std::vector<std::string> urls;
  for (const net::Request& r : transport().requests()) {
    urls.push_back(r.method + " " + r.url);
  }
  return urls;
}

// The old directory is saved before anything changes, and a relative dir is created and entered
// from there.
ScopedCwd::ScopedCwd(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
  // The error_code overload keeps a failed return from throwing out of the destructor, which would
  // end the process.
  std::error_code ec;
  std::filesystem::current_path(old_, ec);
}

std::vector<std::string> cached_uuids(TestContext& t) {
  auto cache = t.ctx().open_cache();
  if (!cache) throw std::runtime_error("cannot open the cache");
  auto ideas = cache->get_all_ideas();
  if (!ideas) throw std::runtime_error("cannot read the cache: " + ideas.error().message());
  std::vector<std::string> uuids;
  for (const Idea& idea : *ideas) uuids.emplace_back(idea.uuid());
  std::sort(uuids.begin(), uuids.end());
  return uuids;
}

std::optional<std::string> stored_sync_time(TestContext& t) {
  sqlite3* raw = nullptr;
  const auto path = t.cache_dir() / "cache.db";
  // Read-only mode also means that a missing database is an error and is not created by looking at
  // it.
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  // SQLite usually hands back a handle that needs closing even when opening fails, so it is
  // wrapped before rc is checked.
  cache::sqlite::Connection db(raw);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + path.string());
  auto stmt =
      cache::sqlite::Statement::prepare(db.get(), "SELECT value FROM meta WHERE key = 'last_synced_at'");
  if (!stmt) throw std::runtime_error("cannot read the sync time: " + stmt.error().message());
  if (stmt->step() != SQLITE_ROW) return std::nullopt;
  auto value = stmt->column_text(0);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

Idea second_account_idea() {
  Idea idea = fixture_idea(kCafe);
  idea.set_user_id(2);
  // 0afe sorts before kGarden's 0f3c because a comes before f in the second place.
  idea.set_uuid("0afe0000-0000-4000-8000-000000000099");
  return idea;
}

std::vector<std::string> fixture_uuids() {
  std::vector<std::string> uuids;
  for (const Idea& idea : fixture_ideas()) uuids.emplace_back(idea.uuid());
  std::sort(uuids.begin(), uuids.end());
  return uuids;
}

void cache_two_accounts(TestContext& t) {
  auto cache = t.ctx().open_cache();
  if (!cache) throw std::runtime_error("cannot open the cache");
  // This is a copy, so adding the second account's idea leaves the shared fixture list as it was.
  std::vector<Idea> ideas = fixture_ideas();
  ideas.push_back(second_account_idea());
  // The sync time is recorded only once the ideas have been stored, because || stops at the first
  // failure.
  if (!cache->upsert_ideas(ideas) || !cache->set_last_synced()) {
    throw std::runtime_error("cannot fill the cache");
  }
}

}  // namespace tarrydex::cli::testing
