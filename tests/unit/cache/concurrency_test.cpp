// Two processes sharing one cache file, as two terminals would.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "cache_fixture.hpp"
#include "support/process.hpp"

namespace tarrydex::testing {
namespace {

TEST_F(CacheTest, TwoWritersAtOnceLoseNothing) {
  auto env = current_environment();
  env["XDG_CACHE_HOME"] = cache_home().string();
  // Small batches make many transactions, so the two writers and their
  // reads between batches contend for the lock over and over.
  auto writer = [&](const char* prefix) {
    return run_process({CACHE_WRITER_BIN, prefix, "1000", "10"}, env, "", std::chrono::seconds(120));
  };
  auto first = std::async(std::launch::async, writer, "left");
  auto second = std::async(std::launch::async, writer, "right");
  const ProcessResult a = first.get();
  const ProcessResult b = second.get();

  for (const auto* r : {&a, &b}) {
    EXPECT_FALSE(r->timed_out);
    EXPECT_EQ(r->status, 0) << r->err;
    EXPECT_EQ(r->err, "");
  }
  EXPECT_EQ(raw_text("SELECT count(*) FROM ideas"), "2000");
  EXPECT_EQ(raw_text("SELECT count(*) FROM ideas WHERE uuid LIKE 'left-%'"), "1000");
  EXPECT_EQ(raw_text("SELECT count(*) FROM ideas WHERE json_extract(data, '$.uuid') = uuid"), "2000");
}

TEST_F(CacheTest, AWriteInProgressLocksNoReaderOut) {
  auto writer_cache = open_cache();
  ASSERT_TRUE(writer_cache.upsert_ideas({make_idea("committed", {.created_at = "2025-01-01T00:00:00Z"})}));
  // A listing keeps its batch open for the whole transfer; this one grows
  // far past the page cache, so pages leave it before the commit.
  auto writer = writer_cache.begin_upsert();
  ASSERT_TRUE(writer);
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(writer->add(make_idea(fmt::format("pending-{}", i), {.content = std::string(2000, 'p'),
                                                                     .created_at = "2025-01-02T00:00:00Z"})));
  }

  const auto start = std::chrono::steady_clock::now();
  auto reader = cache::Cache::open();
  ASSERT_TRUE(reader) << reader.error().report();
  auto seen = reader->get_all_ideas();
  ASSERT_TRUE(seen) << seen.error().report();
  ASSERT_EQ(seen->size(), 1u);
  EXPECT_EQ(seen->front().uuid(), "committed");
  // Not a wait in the busy timeout that happened to end in time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  ASSERT_TRUE(writer->commit());
  auto after = reader->get_all_ideas();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->size(), 2001u);
}

}  // namespace
}  // namespace tarrydex::testing
