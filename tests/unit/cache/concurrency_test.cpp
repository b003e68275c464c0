// Two processes sharing one cache file, as two terminals would.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tarrydex::testing
