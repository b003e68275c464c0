// The download's progress line and when it is drawn.
#include "update/progress.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

namespace tarrydex::update {
namespace {

TEST(Progress, LineShowsBarBytesAndRate) {
  EXPECT_EQ(render_progress(0, 2048, 0.0), "[------------------------------] 0 B / 2.0 KiB  0 B/s");
  EXPECT_EQ(render_progress(1024, 2048, 2.0), "[###############---------------] 1.0 KiB / 2.0 KiB  512 B/s");
  EXPECT_EQ(render_progress(3 << 20, 3 << 20, 1.5),
            "[##############################] 3.0 MiB / 3.0 MiB  2.0 MiB/s");
  // More than the total: the total was wrong, so there is none.
  EXPECT_EQ(render_progress(4096, 2048, 1.0), "4.0 KiB  4.0 KiB/s");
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

// The last drawing of a bar on a terminal, given the size the release
// record stated and the length the answer announced (none: not sent).
std::string last_drawing(std::uint64_t record_size, std::uint64_t received,
                         std::optional<std::uint64_t> announced) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(::grantpt(master), 0);
  EXPECT_EQ(::unlockpt(master), 0);
  std::FILE* terminal = std::fopen(::ptsname(master), "w");
  EXPECT_NE(terminal, nullptr);
  {
    ProgressBar bar(terminal, record_size);
    bar.update(received / 2, announced);
    bar.update(received, announced);
  }
  std::fclose(terminal);
  std::string drawn;
  char buf[4096];
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) drawn.append(buf, static_cast<std::size_t>(n));
  ::close(master);
  const auto last = drawn.rfind("\x1b[K");
  return last == std::string::npos ? drawn
                                   : drawn.substr(last + 3, drawn.find_first_of("\r\n", last + 3) - last - 3);
}

TEST(Progress, TotalIsTheAnnouncedLengthAndNeverLessThanReceived) {
  const std::string full = "[" + std::string(30, '#') + "] 13.8 KiB / 13.8 KiB  ";
  // The answer's own length wins over a record that understated it.
  EXPECT_EQ(last_drawing(5, 14131, 14131).substr(0, full.size()), full);
  // Without one, the record's size serves until the download passes it.
  const std::string counts = last_drawing(5, 14131, std::nullopt);
  EXPECT_EQ(counts.rfind("13.8 KiB  ", 0), 0u) << counts;
  EXPECT_EQ(counts.find(" / "), std::string::npos) << counts;
  EXPECT_EQ(last_drawing(14131, 14131, std::nullopt).substr(0, full.size()), full);
}

}  // namespace
}  // namespace tarrydex::update
