// Reading SQLite's stored times.
#include "cache/sync_age.hpp"

#include <gtest/gtest.h>

namespace tarrydex {
namespace {

TEST(SqliteDatetime, OnlyTheExactForm) {
  auto t = cache::parse_sqlite_datetime("2025-01-31 17:04:09");
  ASSERT_TRUE(t);
  // The text is read as UTC: 2025-01-31 00:00:00 is 1738281600 seconds after the epoch, and
  // 17:04:09 adds 61449.
  EXPECT_EQ(t->time_since_epoch().count(), 1738343049);
  // The last entry has nineteen characters like the valid form, so a length check alone would
  // accept it.
  for (const char* bad :
       {"2025-01-31T17:04:09", "2025-01-31 17:04:09Z", "2025-01-31 17:04", "2025-1-31 17:04:09",
        "2025-02-30 00:00:00", "2025-01-31 24:00:00", "2025-01-31 17:04:09.5", "", " 2025-01-31 17:04:0"}) {
    EXPECT_FALSE(cache::parse_sqlite_datetime(bad)) << bad;
  }
}

}  // namespace
}  // namespace tarrydex
