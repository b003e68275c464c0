// The idea cache against a real SQLite file under a temporary cache home.
#include <fmt/core.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>

#include "cache/files.hpp"
#include "cache/id_labels.hpp"
#include "cache/sync_age.hpp"
#include "cache_fixture.hpp"
#include "support/process.hpp"

namespace tarrydex::testing {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> uuids(const std::vector<Idea>& ideas) {
  std::vector<std::string> out;
  for (const auto& i : ideas) out.emplace_back(i.uuid());
  std::sort(out.begin(), out.end());
  return out;
}
using V = std::vector<std::string>;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream whole;
  whole << in.rdbuf();
  return std::move(whole).str();
}

std::string find_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    auto end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    auto candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return name;
}

TEST_F(CacheTest, FirstOpenCreatesDirectoryFileAndTables) {
  ASSERT_FALSE(std::filesystem::exists(cache_home()));
  auto cache = open_cache();
  EXPECT_TRUE(std::filesystem::is_directory(cache_home() / "tarrydex-cli"));
  EXPECT_TRUE(std::filesystem::is_regular_file(db_path()));
  EXPECT_EQ(raw_text("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                     "WHERE type = 'table' ORDER BY name)"),
            "ideas,meta");

  ::testing::internal::CaptureStderr();
  auto all = cache.get_all_ideas();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->empty());
  EXPECT_EQ(cache.last_synced_age_text(), std::nullopt);
}

TEST_F(CacheTest, ReopeningKeepsRowsAndAnotherConnectionSeesThem) {
  {
    auto cache = open_cache();
    ASSERT_TRUE(cache.upsert_ideas({make_idea("a1", {.created_at = "2025-01-01T00:00:00Z"})}));
  }
  auto again = open_cache();
  auto idea = again.get_idea("a1");
  ASSERT_TRUE(idea);
  ASSERT_TRUE(idea->has_value());
  EXPECT_EQ(**idea, make_idea("a1", {.created_at = "2025-01-01T00:00:00Z"}));
}

TEST_F(CacheTest, UpsertReplacesDataAndRefreshesFetchedAt) {
  auto cache = open_cache();
  Idea first = make_idea("u-1", {.content = "first", .created_at = "2025-01-01T00:00:00Z"});
  ASSERT_TRUE(cache.upsert_ideas({first}));
  raw_exec("UPDATE ideas SET fetched_at = '2000-01-01 00:00:00'");

  Idea second = first;
  second.set_content("second");
  second.set_summary_title("Now titled");
  second.set_action_steps(std::vector<std::string>{"step"});
  ASSERT_TRUE(cache.upsert_ideas({second}));

  EXPECT_EQ(raw_text("SELECT count(*) FROM ideas"), "1");
  EXPECT_EQ(raw_text("SELECT data FROM ideas"), api::to_json_compact(second));
  auto fetched = raw_text("SELECT fetched_at FROM ideas");
  ASSERT_TRUE(fetched);
  auto when = cache::parse_sqlite_datetime(*fetched);
  ASSERT_TRUE(when) << *fetched;
  EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - *when), 60s) << *fetched;

  auto all = cache.get_all_ideas();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->front(), second);
}

TEST_F(CacheTest, UpsertFailureKeepsTheIdeasWrittenBeforeIt) {
  auto cache = open_cache();
  raw_exec(
      "CREATE TRIGGER poison BEFORE INSERT ON ideas WHEN NEW.uuid = 'poison' "
      "BEGIN SELECT RAISE(ABORT, 'poisoned idea'); END;");
  auto st = cache.upsert_ideas({make_idea("a", {.created_at = "2025-01-01T00:00:00Z"}),
                                make_idea("b", {.created_at = "2025-01-02T00:00:00Z"}),
                                make_idea("poison", {.created_at = "2025-01-03T00:00:00Z"}),
                                make_idea("c", {.created_at = "2025-01-04T00:00:00Z"})});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "poisoned idea");
  auto all = cache.get_all_ideas();
  ASSERT_TRUE(all);
  EXPECT_EQ(uuids(*all), (V{"a", "b"}));
  // The connection is usable again: no transaction was left open.
  EXPECT_TRUE(cache.upsert_ideas({make_idea("c", {.created_at = "2025-01-04T00:00:00Z"})}));
  EXPECT_EQ(raw_text("SELECT count(*) FROM ideas"), "3");
}

TEST_F(CacheTest, WriterShowsNothingUntilCommittedAndDropsAnUncommittedBatch) {
  auto cache = open_cache();
  {
    auto writer = cache.begin_upsert();
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add(make_idea("dropped", {.created_at = "2025-01-01T00:00:00Z"})));
  }  // dropped without a commit: the batch was unusable
  EXPECT_EQ(raw_text("SELECT count(*) FROM ideas"), "0");

  auto writer = cache.begin_upsert();
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->add(make_idea("a", {.created_at = "2025-01-01T00:00:00Z"})));
  ASSERT_TRUE(writer->add(make_idea("b", {.created_at = "2025-01-02T00:00:00Z"})));
  EXPECT_EQ(raw_text("SELECT count(*) FROM ideas"), "0");  // another connection sees nothing yet
  ASSERT_TRUE(writer->commit());
  auto all = cache.get_all_ideas();
  ASSERT_TRUE(all);
  EXPECT_EQ(uuids(*all), (V{"a", "b"}));
}

// Every row as uuid, data and whether fetched_at is this minute's, one line
// each in uuid order, read by a connection of its own.
std::string rows_of(const std::filesystem::path& db) {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << db;
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(raw,
                               "SELECT uuid, data, fetched_at >= datetime('now', '-60 seconds') "
                               "FROM ideas ORDER BY uuid",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  std::string out;
  while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    for (int col = 0; col < 3; ++col) {
      out += reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      out += col < 2 ? ' ' : '\n';
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
  return out;
}

TEST_F(CacheTest, AFilledAndAnEmptyCacheEndWithTheSameRowsAndListing) {
  // Far more than the page cache holds between writes, so the batch
  // spills; the filled cache holds older versions of the same ideas,
  // written in the opposite order and stamped long ago.
  std::vector<Idea> fresh, older;
  for (int i = 0; i < 3000; ++i) {
    const std::string uuid =
        fmt::format("{:08x}-idea", (static_cast<unsigned>(i) * 2654435761u) & 0xffffffffu);
    fresh.push_back(
        make_idea(uuid, {.content = fmt::format("idea {} {}", i, std::string(900, 'n')),
                         .created_at = fmt::format("2025-01-01T00:{:02}:{:02}Z", i / 60, i % 60)}));
    older.insert(older.begin(),
                 make_idea(uuid, {.content = "an older version", .created_at = "2024-06-01T00:00:00Z"}));
  }
  const auto filled_home = root_ / "filled";
  {
    auto filled = cache::Cache::open(filled_home, [](std::string_view) {});
    ASSERT_TRUE(filled);
    ASSERT_TRUE(filled->upsert_ideas(older));
  }
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((filled_home / "tarrydex-cli" / "cache.db").c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(
        sqlite3_exec(raw, "UPDATE ideas SET fetched_at = '2000-01-01 00:00:00'", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(raw);
  }

  std::vector<std::vector<Idea>> listings;
  for (const auto& home : {cache_home(), filled_home}) {
    SCOPED_TRACE(home.string());
    auto cache = cache::Cache::open(home, [](std::string_view line) { ADD_FAILURE() << line; });
    ASSERT_TRUE(cache);
    auto writer = cache->begin_upsert();
    ASSERT_TRUE(writer);
    for (const Idea& idea : fresh) ASSERT_TRUE(writer->add(idea));
    ASSERT_TRUE(writer->commit());
    auto all = cache->get_all_ideas();
    ASSERT_TRUE(all);
    listings.push_back(std::move(all).value());
  }
  ASSERT_EQ(listings.size(), 2u);
  EXPECT_EQ(listings[0].size(), fresh.size());
  EXPECT_TRUE(listings[0] == listings[1]) << "the two listings differ";
  const std::string cold = rows_of(db_path());
  EXPECT_EQ(cold, rows_of(filled_home / "tarrydex-cli" / "cache.db"));
  EXPECT_NE(cold.find(api::to_json_compact(fresh.back()) + " 1\n"), std::string::npos);
  EXPECT_EQ(cold.find(" 0\n"), std::string::npos) << "a row kept its old fetched_at";
}

// A batch long enough that its changed pages go out to the log before the
// commit is still all or nothing: another connection reads the old rows
// while it runs, and dropping it leaves them as they were. The file is one
// an earlier version made, with 4 KiB pages, and keeps them.
TEST_F(CacheTest, ALongBatchIsAllOrNothingInAFileWithOlderPages) {
  std::filesystem::create_directories(cache_dir());
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db_path().c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw,
                           "PRAGMA page_size = 4096;"
                           "CREATE TABLE ideas (uuid TEXT PRIMARY KEY, data TEXT NOT NULL,"
                           " fetched_at TEXT NOT NULL DEFAULT (datetime('now')))",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
  }
  std::vector<Idea> older, fresh;
  for (int i = 0; i < 5000; ++i) {
    const std::string uuid =
        fmt::format("{:08x}-idea", (static_cast<unsigned>(i) * 2654435761u) & 0xffffffffu);
    older.push_back(make_idea(uuid, {.content = "older " + std::string(600, 'o')}));
    fresh.push_back(make_idea(uuid, {.content = "fresh " + std::string(600, 'f')}));
  }
  auto cache = open_cache();
  ASSERT_TRUE(cache.upsert_ideas(older));
  const std::string before = rows_of(db_path());
  ASSERT_EQ(raw_text("SELECT count(*) FROM ideas WHERE data LIKE '%older%'"), "5000");

  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "committed" : "dropped");
    {
      auto writer = cache.begin_upsert();
      ASSERT_TRUE(writer);
      for (const Idea& idea : fresh) ASSERT_TRUE(writer->add(idea));
      EXPECT_EQ(raw_text("SELECT count(*) FROM ideas WHERE data LIKE '%older%'"), "5000");
      if (keep) {
        ASSERT_TRUE(writer->commit());
      }
    }
    if (!keep) {
      EXPECT_EQ(rows_of(db_path()), before);
    }
  }
  EXPECT_EQ(raw_text("SELECT count(*) FROM ideas WHERE data LIKE '%fresh%'"), "5000");
  EXPECT_EQ(raw_text("PRAGMA page_size"), "4096");

  // A file made now takes the larger pages: the header's page size field
  // (two bytes at offset 16) holds 1 for 65,536.
  ASSERT_TRUE(cache::Cache::open(root_ / "new", [](std::string_view) {}));
  std::ifstream made_now(root_ / "new" / "tarrydex-cli" / "cache.db", std::ios::binary);
  char header[18] = {};
  ASSERT_TRUE(made_now.read(header, sizeof header));
  EXPECT_EQ(header[16], 0);
  EXPECT_EQ(header[17], 1);
}

TEST_F(CacheTest, StoredDataIsReadableByTheSqliteShell) {
  auto cache = open_cache();
  Idea a = make_idea("a", {.created_at = "2025-01-01T00:00:00Z"});
  a.set_summary_title("Garden sensor");
  Idea b = make_idea("b", {.created_at = "2025-01-02T00:00:00Z"});
  b.set_summary_title("Bike \"rack\"");
  ASSERT_TRUE(cache.upsert_ideas({a, b}));
  auto r = run_process({find_in_path("sqlite3"), db_path().string(),
                        "SELECT json_extract(data,'$.summaryTitle') FROM ideas ORDER BY uuid"},
                       current_environment());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Garden sensor\nBike \"rack\"\n");
}

TEST_F(CacheTest, CorruptedRowIsSkippedWithOneWarning) {
  // JSON that is not an idea, and text that is not JSON at all.
  for (const char* data :
       {"{\"id\": \"one\", \"createdAt\": \"2025-01-03T00:00:00Z\"}", "{\"id\": \"trunc"}) {
    SCOPED_TRACE(data);
    std::filesystem::remove_all(cache_home());
    auto cache = open_cache();
    ASSERT_TRUE(cache.upsert_ideas({make_idea("good-1", {.created_at = "2025-01-01T00:00:00Z"}),
                                    make_idea("good-2", {.created_at = "2025-01-02T00:00:00Z"})}));
    raw_exec(std::string("INSERT INTO ideas (uuid, data) VALUES ('bad-1', '") + data + "')");

    ::testing::internal::CaptureStderr();
    auto all = cache.get_all_ideas();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "warning: skipped 1 corrupted cache entries\n");
    ASSERT_TRUE(all);
    EXPECT_EQ(uuids(*all), (V{"good-1", "good-2"}));

    ::testing::internal::CaptureStderr();
    auto found = cache.search_ideas("");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "warning: skipped 1 corrupted cache entries\n");
    ASSERT_TRUE(found);
    EXPECT_EQ(uuids(*found), (V{"good-1", "good-2"}));

    // A search that does not reach the bad row does not warn.
    ::testing::internal::CaptureStderr();
    auto one = cache.search_ideas("good-1");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(one);
    EXPECT_EQ(uuids(*one), V{"good-1"});

    EXPECT_FALSE(cache.get_idea("bad-1"));
    auto good = cache.get_idea("good-2");
    ASSERT_TRUE(good);
    EXPECT_TRUE(good->has_value());
  }
}

TEST_F(CacheTest, WarningsGoToTheSinkGivenAtOpen) {
  {
    auto cache = open_cache();
    ASSERT_TRUE(cache.upsert_ideas({make_idea("good", {.created_at = "2025-01-01T00:00:00Z"})}));
  }
  raw_exec("INSERT INTO ideas (uuid, data) VALUES ('bad', 'not json')");
  V lines;
  auto cache = cache::Cache::open([&](std::string_view line) { lines.emplace_back(line); });
  ASSERT_TRUE(cache);

  ::testing::internal::CaptureStderr();
  auto all = cache->get_all_ideas();
  auto found = cache->search_ideas("");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(all);
  ASSERT_TRUE(found);
  EXPECT_EQ(uuids(*all), V{"good"});
  EXPECT_EQ(lines,
            (V{"warning: skipped 1 corrupted cache entries", "warning: skipped 1 corrupted cache entries"}));
}

TEST_F(CacheTest, SearchUsesLikeOverTheWholeJsonText) {
  auto cache = open_cache();
  // Neither the member names nor these uuids and dates hold a "b", so the
  // only "b" of each row is in its content.
  ASSERT_TRUE(cache.upsert_ideas(
      {make_idea("1111", {.content = "grab", .created_at = "2025-01-01T00:00:00Z"}),
       make_idea("2222", {.content = "bar", .created_at = "2025-01-02T00:00:00Z"}),
       make_idea("3333", {.content = "caf\xc3\xa9", .created_at = "2025-01-03T00:00:00Z"}),
       make_idea("4444", {.content = "100% sure", .created_at = "2025-01-04T00:00:00Z"})}));
  const std::pair<std::string, V> cases[] = {
      {"a%b", {"1111"}},                         // % is a wildcard: an "a", later a "b"
      {"G_AB", {"1111"}},                        // _ is a wildcard, ASCII case folded
      {"ID", {"1111", "2222", "3333", "4444"}},  // every text holds the key "id"
      {"", {"1111", "2222", "3333", "4444"}},
      {"CAF\xc3\xa9", {"3333"}},
      {"caf\xc3\x89", {}},  // non-ASCII letters match only exactly
      {"0% s", {"4444"}},
      {"2025-01-02", {"2222"}},  // dates are part of the text
      {"nothing like it", {}}};
  for (const auto& [q, expected] : cases) {
    auto r = cache.search_ideas(q);
    ASSERT_TRUE(r) << q;
    EXPECT_EQ(uuids(*r), expected) << q;
  }
}

// A statement that fails is no damaged row: SQLite refuses a LIKE pattern
// of more than 50,000 bytes, and that is the error, with no warning.
TEST_F(CacheTest, ASearchSQLiteRefusesIsAnErrorNotACorruptedEntry) {
  V lines;
  auto cache = cache::Cache::open([&](std::string_view line) { lines.emplace_back(line); });
  ASSERT_TRUE(cache);
  ASSERT_TRUE(cache->upsert_ideas({make_idea("1111", {.content = "grab"})}));
  auto r = cache->search_ideas(std::string(60000, 'a'));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Failed to read the cache");
  EXPECT_EQ(r.error().causes(), V{"LIKE or GLOB pattern too complex"});
  EXPECT_EQ(lines, V{});
}

TEST_F(CacheTest, ListingAndSearchAreNewestFirst) {
  auto cache = open_cache();
  ASSERT_TRUE(cache.upsert_ideas({make_idea("older", {.created_at = "2025-01-31T23:00:00Z"}),
                                  make_idea("newer", {.created_at = "2025-02-01T10:00:00Z"}),
                                  make_idea("oldest", {.created_at = "2024-12-31T00:00:00Z"})}));
  for (auto result : {cache.get_all_ideas(), cache.search_ideas("")}) {
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 3u);
    EXPECT_EQ((*result)[0].uuid(), "newer");
    EXPECT_EQ((*result)[1].uuid(), "older");
    EXPECT_EQ((*result)[2].uuid(), "oldest");
  }
}

// Enough ideas for the reordering to walk long cycles, with instants shared
// by several ideas: those keep the order they were written in.
TEST_F(CacheTest, ListingOrdersManyIdeasNewestFirstAndTiesInWrittenOrder) {
  auto cache = open_cache();
  std::vector<Idea> written;
  for (int i = 0; i < 200; ++i) {
    written.push_back(make_idea(fmt::format("idea-{:03}", i),
                                {.created_at = fmt::format("2025-01-01T00:00:{:02}Z", (i * 37) % 23)}));
  }
  ASSERT_TRUE(cache.upsert_ideas(written));
  std::vector<std::string> expected;
  std::stable_sort(written.begin(), written.end(),
                   [](const Idea& a, const Idea& b) { return a.created_at() > b.created_at(); });
  for (const Idea& idea : written) expected.emplace_back(idea.uuid());
  auto all = cache.get_all_ideas();
  ASSERT_TRUE(all);
  std::vector<std::string> got;
  for (const Idea& idea : *all) got.emplace_back(idea.uuid());
  EXPECT_EQ(got, expected);
}

TEST_F(CacheTest, GetIdeaByPrefix) {
  auto cache = open_cache();
  ASSERT_TRUE(cache.upsert_ideas({make_idea("abc12345-0000", {.created_at = "2025-01-01T00:00:00Z"}),
                                  make_idea("def67890-0000", {.created_at = "2025-01-02T00:00:00Z"})}));
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"ABC", "abc12345-0000"}, {"abc12345-0000", "abc12345-0000"},
      {"d_f", "def67890-0000"}, {"%890", "def67890-0000"},
      {"bc", std::nullopt},     {"abc12345-00000", std::nullopt}};
  for (const auto& [prefix, uuid] : cases) {
    auto r = cache.get_idea(prefix);
    ASSERT_TRUE(r) << prefix;
    EXPECT_EQ(r->has_value() ? std::optional<std::string>((*r)->uuid()) : std::nullopt, uuid) << prefix;
  }
  auto any = cache.get_idea("");
  ASSERT_TRUE(any);
  EXPECT_TRUE(any->has_value());
}

// Only rows that name another account go; a row that is not JSON (on which
// json_extract would fail the whole statement) or names none stays. The
// sync time goes only with removed ideas.
TEST_F(CacheTest, ForgettingOtherAccountsLeavesRowsThatNameNone) {
  auto cache = open_cache();
  Idea other = make_idea("b1", {.created_at = "2025-01-02T00:00:00Z", .user_id = 8});
  Idea third = make_idea("c1", {.created_at = "2025-01-03T00:00:00Z", .user_id = 9});
  ASSERT_TRUE(cache.upsert_ideas({make_idea("a1", {.created_at = "2025-01-01T00:00:00Z"}), other, third}));
  raw_exec("INSERT INTO ideas (uuid, data) VALUES ('bad', 'not json'), ('nouser', '{\"uuid\":\"nouser\"}')");
  ASSERT_TRUE(cache.set_last_synced());
  const std::string all_uuids = "SELECT group_concat(uuid, ',') FROM (SELECT uuid FROM ideas ORDER BY uuid)";
  const std::string sync = "SELECT value FROM meta WHERE key = 'last_synced_at'";

  auto removed = cache.forget_other_accounts({1, 9});
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_EQ(*removed, 1u);
  EXPECT_EQ(raw_text(all_uuids), "a1,bad,c1,nouser");
  EXPECT_EQ(raw_text(sync), std::nullopt);

  ASSERT_TRUE(cache.set_last_synced());
  removed = cache.forget_other_accounts({1, 9});
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 0u);
  EXPECT_NE(raw_text(sync), std::nullopt);

  removed = cache.forget_other_accounts({9});
  ASSERT_TRUE(removed);
  EXPECT_EQ(raw_text(all_uuids), "bad,c1,nouser");
  EXPECT_EQ(raw_text(sync), std::nullopt);
}

// A forget remembers the accounts it kept, so the next listing of the same
// account need not read every row; writing an idea of another account ends
// that claim, and the next forget reads the rows again and removes it.
TEST_F(CacheTest, AnIdeaOfAnotherAccountWrittenAfterAForgetIsForgottenNextTime) {
  auto cache = open_cache();
  Idea mine = make_idea("a1", {.created_at = "2025-01-01T00:00:00Z", .user_id = 7});
  ASSERT_TRUE(cache.upsert_ideas({mine}));
  const std::string remembered = "SELECT value FROM meta WHERE key = 'accounts'";
  const std::string all_uuids = "SELECT group_concat(uuid, ',') FROM (SELECT uuid FROM ideas ORDER BY uuid)";

  ASSERT_TRUE(cache.forget_other_accounts({7}));
  EXPECT_EQ(raw_text(remembered), "[7]");
  ASSERT_TRUE(cache.upsert_ideas({mine}));
  EXPECT_EQ(raw_text(remembered), "[7]");

  Idea other = make_idea("b1", {.created_at = "2025-01-02T00:00:00Z", .user_id = 8});
  ASSERT_TRUE(cache.upsert_ideas({other}));
  EXPECT_EQ(raw_text(remembered), std::nullopt);
  auto removed = cache.forget_other_accounts({7});
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_EQ(*removed, 1u);
  EXPECT_EQ(raw_text(all_uuids), "a1");
  EXPECT_EQ(raw_text(remembered), "[7]");
}

TEST_F(CacheTest, AgeTextFromTheStoredSyncTime) {
  auto cache = open_cache();
  raw_exec("INSERT INTO meta (key, value) VALUES ('last_synced_at', '2025-01-31 17:04:09')");
  const auto stored = *cache::parse_sqlite_datetime("2025-01-31 17:04:09");
  const std::pair<long, const char*> cases[] = {{-10, "just now"},
                                                {0, "just now"},
                                                {119, "just now"},
                                                {120, "2 minutes ago"},
                                                {3599, "59 minutes ago"},
                                                {3600, "1 hour ago"},
                                                {7199, "1 hour ago"},
                                                {7200, "2 hours ago"},
                                                {86399, "23 hours ago"},
                                                {86400, "1 day ago"},
                                                {172799, "1 day ago"},
                                                {172800, "2 days ago"},
                                                {3 * 86400 - 1, "2 days ago"},
                                                {400 * 86400, "400 days ago"}};
  for (const auto& [s, text] : cases) {
    EXPECT_EQ(cache.last_synced_age_text(stored + std::chrono::seconds(s)), text) << s;
  }
  // Part of a second does not make a whole one.
  EXPECT_EQ(cache.last_synced_age_text(stored + 119s + 999ms), "just now");
  // Half a second before the stored time is still in the future.
  EXPECT_EQ(cache.last_synced_age_text(stored - 500ms), "just now");
}

TEST_F(CacheTest, AgeTextFallsBackToTheNewestFetchOnlyWithoutAStoredSync) {
  auto cache = open_cache();
  EXPECT_EQ(cache.last_synced_age_text(), std::nullopt);

  ASSERT_TRUE(cache.upsert_ideas({make_idea("a", {.created_at = "2025-01-01T00:00:00Z"}),
                                  make_idea("b", {.created_at = "2025-01-02T00:00:00Z"})}));
  raw_exec("UPDATE ideas SET fetched_at = datetime('now', '-1 hour', '-5 seconds') WHERE uuid = 'a'");
  raw_exec("UPDATE ideas SET fetched_at = datetime('now', '-3 hours') WHERE uuid = 'b'");
  EXPECT_EQ(cache.last_synced_age_text(), "1 hour ago");

  ASSERT_TRUE(cache.set_last_synced());
  auto stored = raw_text("SELECT value FROM meta WHERE key = 'last_synced_at'");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(cache::parse_sqlite_datetime(*stored)) << *stored;
  EXPECT_EQ(cache.last_synced_age_text(), "just now");
  ASSERT_TRUE(cache.set_last_synced());  // a second sync updates the one row
  EXPECT_EQ(raw_text("SELECT count(*) FROM meta"), "1");

  // A stored sync time in another form gives none, without falling back.
  raw_exec("UPDATE meta SET value = '2025-01-31T17:04:09Z'");
  EXPECT_EQ(cache.last_synced_age_text(), std::nullopt);
}

TEST_F(CacheTest, UnreadableCacheIsMovedAsideAndAFreshOneStarted) {
  const auto aside = cache_dir() / "cache.db.corrupt";
  const std::string warning =
      "warning: the cache was unreadable and has been moved to " + aside.string() + "; starting a fresh one";
  struct Damage {
    const char* name;
    std::function<void()> apply;
    bool default_sink;
  };
  const Damage damages[] = {
      {"not a database at all",  // SQLite calls it not a database
       [&] { std::ofstream(db_path(), std::ios::trunc) << std::string(4096, 'x'); }, false},
      {"overwritten with random bytes",
       [&] {
         std::mt19937 bytes(42);
         std::string noise(std::filesystem::file_size(db_path()), '\0');
         for (char& c : noise) c = static_cast<char>(bytes());
         std::ofstream(db_path(), std::ios::binary | std::ios::trunc) << noise;
       },
       true},
      {"cut short",  // SQLite calls it malformed when it reads the schema
       [&] { std::filesystem::resize_file(db_path(), std::filesystem::file_size(db_path()) / 2); }, false},
      {"table root overwritten",  // the schema reads fine; the table does not
       [&] {
         const auto root =
             std::stoul(raw_text("SELECT rootpage FROM sqlite_master WHERE name = 'ideas'").value());
         const auto size = std::stoul(raw_text("PRAGMA page_size").value());
         std::fstream f(db_path(), std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(static_cast<std::streamoff>((root - 1) * size));
         f << std::string(size, '\xff');
       },
       false},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    std::filesystem::remove_all(cache_home());
    {
      auto cache = open_cache();
      std::vector<Idea> ideas;
      for (int i = 0; i < 40; ++i) {
        ideas.push_back(make_idea(fmt::format("old-{}", i),
                                  {.content = std::string(300, 'o'), .created_at = "2025-01-01T00:00:00Z"}));
      }
      ASSERT_TRUE(cache.upsert_ideas(ideas));
    }
    damage.apply();
    const std::string damaged = read_file(db_path());
    // An older damaged cache is replaced, and no journal of it stays to be
    // taken for this one's. The journal beside the damaged file has a
    // zeroed header, as a kept journal has, so SQLite leaves it alone; its
    // log has no valid header either, so SQLite finds no frames in it.
    std::ofstream(aside) << "an older damaged cache";
    std::ofstream(cache_dir() / "cache.db.corrupt-wal") << "the older one's log";
    std::ofstream(cache_dir() / "cache.db.corrupt-shm") << "the older one's index";
    const std::string journal = std::string(4, '\0') + "the damaged one's journal";
    std::ofstream(cache_dir() / "cache.db-journal") << journal;
    const std::string log = std::string(32, '\0') + "the damaged one's log";
    std::ofstream(cache_dir() / "cache.db-wal") << log;
    std::ofstream(cache_dir() / "cache.db-shm") << std::string(32768, '\0');

    V lines;
    ::testing::internal::CaptureStderr();
    auto cache = damage.default_sink
                     ? cache::Cache::open()
                     : cache::Cache::open([&](std::string_view line) { lines.emplace_back(line); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (!cache) {
      ADD_FAILURE() << cache.error().report();
      continue;
    }
    if (damage.default_sink) {
      EXPECT_EQ(err, warning + "\n");
      EXPECT_EQ(lines, V{});
    } else {
      EXPECT_EQ(err, "");
      EXPECT_EQ(lines, V{warning});
    }
    EXPECT_TRUE(read_file(aside) == damaged) << "the damaged file was not moved aside whole";
    EXPECT_EQ(read_file(cache_dir() / "cache.db.corrupt-journal"), journal);
    EXPECT_FALSE(std::filesystem::exists(cache_dir() / "cache.db-journal"));
    EXPECT_FALSE(std::filesystem::exists(cache_dir() / "cache.db.corrupt-wal"));
    EXPECT_FALSE(std::filesystem::exists(cache_dir() / "cache.db.corrupt-shm"));
    // SQLite drops the damaged file's log and index as it closes it; what
    // must not happen is the fresh cache taking them for its own.
    EXPECT_EQ(read_file(cache_dir() / "cache.db-wal").find("the damaged one's log"), std::string::npos);

    // The fresh cache is empty, private and works; the next open finds it sound.
    EXPECT_EQ(mode_of(db_path()), "0600");
    auto all = cache->get_all_ideas();
    ASSERT_TRUE(all);
    EXPECT_EQ(uuids(*all), V{});
    ASSERT_TRUE(cache->upsert_ideas({make_idea("new", {.created_at = "2025-02-01T00:00:00Z"})}));
    lines.clear();
    auto again = cache::Cache::open([&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_TRUE(again);
    EXPECT_EQ(lines, V{});
    auto found = again->get_idea("new");
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->has_value());
  }
}

TEST_F(CacheTest, MovingAsideTakesTheJournalsLogAndIndexAlong) {
  std::filesystem::create_directories(cache_dir());
  const char* const suffixes[] = {"", "-journal", "-wal", "-shm"};
  for (const char* suffix : suffixes) {
    std::ofstream(db_path().string() + suffix) << "damaged" << suffix;
  }
  auto aside = cache::move_aside(db_path());
  ASSERT_TRUE(aside) << aside.error().message();
  EXPECT_EQ(*aside, cache_dir() / "cache.db.corrupt");
  for (const char* suffix : suffixes) {
    EXPECT_FALSE(std::filesystem::exists(db_path().string() + suffix)) << suffix;
    EXPECT_EQ(read_file(aside->string() + suffix), std::string("damaged") + suffix);
  }
}

// Runs `body` in a child process that cannot write to the cache folder: as
// another user who owns the files when the tests run as root (who may
// write anywhere), else as this user. Returns what `body` returned.
std::string where_the_folder_is_read_only(const std::filesystem::path& root, const std::filesystem::path& dir,
                                          const std::function<std::string()>& body) {
  constexpr uid_t kOther = 54321;
  const bool root_user = ::geteuid() == 0;
  if (root_user) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      EXPECT_EQ(::lchown(entry.path().c_str(), kOther, kOther), 0) << entry.path();
    }
    EXPECT_EQ(::chown(root.c_str(), kOther, kOther), 0);
  }
  EXPECT_EQ(::chmod(dir.c_str(), 0500), 0);
  const std::string out = in_child([&] {
    const bool dropped =
        !root_user || (::setresgid(kOther, kOther, kOther) == 0 && ::setgroups(0, nullptr) == 0 &&
                       ::setresuid(kOther, kOther, kOther) == 0);
    return dropped ? body() : "could not become another user";
  });
  ::chmod(dir.c_str(), 0700);
  return out;
}

TEST_F(CacheTest, ACacheInAReadOnlyFolderStillReads) {
  // Characters that mean something in a URI, in the folder's path.
  const auto home = root_ / "a home?with #50%";
  const auto dir = home / "tarrydex-cli";
  {
    auto cache = cache::Cache::open(home, [](std::string_view) {});
    ASSERT_TRUE(cache);
    ASSERT_TRUE(cache->upsert_ideas(
        {make_idea("older", {.content = "plant herbs", .created_at = "2025-01-01T00:00:00Z"}),
         make_idea("newer", {.content = "fix the bike", .created_at = "2025-02-01T00:00:00Z"})}));
  }
  // Closed by its last user, the log's files are gone; they cannot be made
  // again in the folder.
  ASSERT_EQ(read_file(dir / "cache.db").substr(18, 2), "\x02\x02") << "not in the write-ahead-log mode";
  ASSERT_FALSE(std::filesystem::exists(dir / "cache.db-wal"));
  ASSERT_FALSE(std::filesystem::exists(dir / "cache.db-shm"));

  const std::string seen = where_the_folder_is_read_only(root_, dir, [&] {
    std::string out;
    auto cache = cache::Cache::open(home, [&](std::string_view line) { out += std::string(line) + "|"; });
    if (!cache) return "open: " + cache.error().report();
    auto all = cache->get_all_ideas();
    if (!all) return "read: " + all.error().report();
    for (const Idea& idea : *all) out += std::string(idea.uuid()) + " ";
    auto one = cache->get_idea("old");
    out += one && *one ? "found|" : "not found|";
    // Writes fail as any write to a folder nobody may write to; the
    // callers drop them.
    out += cache->upsert_ideas({make_idea("more", {.created_at = "2025-03-01T00:00:00Z"})}) ? "written|"
                                                                                            : "not written|";
    out += cache->set_last_synced() ? "synced|" : "not synced|";
    // The shells' completion reads it too.
    auto labels = cache::each_cached_id_label(home, 20, [&](std::string_view uuid, std::string_view title) {
      out += std::string(uuid) + ":" + std::string(title) + " ";
    });
    out += labels ? "labels" : "labels: " + labels.error().message();
    return out;
  });
  EXPECT_EQ(seen, "newer older found|not written|not synced|newer:fix the bike older:plant herbs labels");
  // Nothing was left in the folder.
  V names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, V{"cache.db"});
}

TEST_F(CacheTest, NewDirectoryAndFilesAreTheUsersAlone) {
  // Whatever the umask lets through, the ideas stay private.
  for (mode_t mask : {mode_t{0000}, mode_t{0022}}) {
    SCOPED_TRACE(mask);
    std::filesystem::remove_all(cache_home());
    ScopedUmask umask(mask);
    auto cache = open_cache();
    EXPECT_EQ(mode_of(cache_dir()), "0700");
    EXPECT_EQ(mode_of(db_path()), "0600");
    // The log and its index live while the cache is open.
    auto writer = cache.begin_upsert();
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add(make_idea("a", {.created_at = "2025-01-01T00:00:00Z"})));
    EXPECT_EQ(mode_of(cache_dir() / "cache.db-wal"), "0600");
    EXPECT_EQ(mode_of(cache_dir() / "cache.db-shm"), "0600");
    ASSERT_TRUE(writer->commit());
  }
}

TEST_F(CacheTest, ExistingDirectoryAndFileKeepTheirModes) {
  ScopedUmask umask(0);
  std::filesystem::create_directories(cache_dir());
  ::chmod(cache_dir().c_str(), 0755);
  std::ofstream{db_path()};  // an empty file is an empty database
  ::chmod(db_path().c_str(), 0644);
  auto cache = open_cache();
  ASSERT_TRUE(cache.upsert_ideas({make_idea("a", {.created_at = "2025-01-01T00:00:00Z"})}));
  EXPECT_EQ(mode_of(cache_dir()), "0755");
  EXPECT_EQ(mode_of(db_path()), "0644");
}

TEST_F(CacheTest, OpenFailures) {
  // The cache home is a regular file: the directory cannot be made.
  {
    std::ofstream(cache_home()) << "x";
    auto r = cache::Cache::open();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Not a directory (os error 20)");
    std::filesystem::remove(cache_home());
  }
  // The database path is a directory.
  {
    std::filesystem::create_directories(db_path());
    auto r = cache::Cache::open();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Failed to open cache database");
    EXPECT_EQ(r.error().causes().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(cache_dir() / "cache.db.corrupt"));
    std::filesystem::remove(db_path());
  }
  // A sound cache that another program holds locked past the busy timeout
  // is not taken for a damaged one.
  {
    ASSERT_TRUE(open_cache().upsert_ideas({make_idea("kept", {.created_at = "2025-01-01T00:00:00Z"})}));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db_path().c_str(), &other), SQLITE_OK);
    // Readers pass a writer of the log; only exclusive locking keeps them out.
    ASSERT_EQ(
        sqlite3_exec(other, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
        SQLITE_OK);
    auto r = cache::Cache::open();
    sqlite3_close(other);  // also ends its transaction
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Failed to create cache tables");
    ASSERT_EQ(r.error().causes().size(), 1u);
    EXPECT_EQ(r.error().causes()[0], "database is locked");
    EXPECT_FALSE(std::filesystem::exists(cache_dir() / "cache.db.corrupt"));
    EXPECT_EQ(raw_text("SELECT uuid FROM ideas"), "kept");
  }
}

}  // namespace
}  // namespace tarrydex::testing
