// The download's progress line and when it is drawn.
#include "update/progress.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace tarrydex::update {
namespace {

TEST(Progress, LineShowsBarBytesAndRate) {
  EXPECT_EQ(render_progress(0, 2048, 0.0), "[------------------------------] 0 B / 2.0 KiB  0 B/s");
  EXPECT_EQ(render_progress(1024, 2048, 2.0), "[###############---------------] 1.0 KiB / 2.0 KiB  512 B/s");
  EXPECT_EQ(render_progress(3 << 20, 3 << 20, 1.5),
            "[##############################] 3.0 MiB / 3.0 MiB  2.0 MiB/s");
  // More than announced: the bar stops full.
  EXPECT_EQ(render_progress(4096, 2048, 1.0),
            "[##############################] 4.0 KiB / 2.0 KiB  4.0 KiB/s");
  // No size known: counts only.
  EXPECT_EQ(render_progress(5, 0, 1.0), "5 B  5 B/s");
}

TEST(Progress, NothingDrawnWhenNotATerminal) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    ProgressBar bar(f, 100);
    bar.update(50);
    bar.update(100);
  }
  EXPECT_EQ(std::ftell(f), 0L);
  std::fclose(f);
}

}  // namespace
}  // namespace tarrydex::update
