/*
 * Exercises ownership of real kernel descriptors, then write_all and read_all over pipes. Each
 * transfer has a thread at either end, because a pipe holds a limited amount and one thread doing
 * both halves could block for good. Closing the write end is what tells the reader that the data
 * is complete. Signal actions changed for a test are put back after its transfers.
 */
#include "core/fd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace tarrydex {
namespace {

// Asks about the number, not the file behind it: a closed number that a later open reuses would
// count as open again.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

struct Pipe {
  FileDescriptor read_end, write_end;
  Pipe() {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) == 0) {
      read_end = FileDescriptor(p[0]);
      write_end = FileDescriptor(p[1]);
    }
  }
};

TEST(FileDescriptor, ClosesOnEveryPathAndHandsOverWhenMovedOrReleased) {
  int fd = -1;
  {
    FileDescriptor owner(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    fd = owner.get();
    ASSERT_TRUE(is_open(fd));
  }
  EXPECT_FALSE(is_open(fd)) << "closed at the end of its scope";

  FileDescriptor a(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  fd = a.get();
  FileDescriptor b(std::move(a));
  EXPECT_FALSE(a.valid());
  EXPECT_EQ(b.get(), fd);
  FileDescriptor c(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int replaced = c.get();
  c = std::move(b);
  EXPECT_FALSE(is_open(replaced)) << "the descriptor it held before is closed";
  EXPECT_TRUE(is_open(fd));

  // After release() nobody owns the number, so another FileDescriptor adopts it below; otherwise
  // it would leak.
  const int released = c.release();
  EXPECT_FALSE(c.valid());
  EXPECT_TRUE(is_open(released));
  FileDescriptor again(released);
  EXPECT_TRUE(again.close().ok());
  EXPECT_FALSE(is_open(released));
  EXPECT_TRUE(again.close().ok()) << "nothing left to close";
}

void on_alarm(int) {}

TEST(WriteAll, WritesEverythingAcrossShortWritesAndSignals) {
  // A timer without SA_RESTART interrupts the blocked writes into a pipe
  // that a slow reader drains: write(2) then returns short counts or EINTR.
  struct sigaction sa {
  }, old{};
  sa.sa_handler = on_alarm;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGALRM, &sa, &old);
  // First expiry and repeat interval are both 1000 microseconds.
  const itimerval every_ms{{0, 1000}, {0, 1000}};
  ::setitimer(ITIMER_REAL, &every_ms, nullptr);

  Pipe p;
  // 4 MiB is far more than a pipe buffers by default on Linux, so the writer has to block many
  // times.
  std::string sent(4 << 20, '\0');
  // The i / 251 part keeps the pattern from repeating every 256 bytes. With i * 7 alone, two
  // swapped blocks of 4096 bytes would look the same.
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 251);
  std::string received;
  std::thread reader([&] {
    // The timer's signals go to the writing thread.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    auto all = read_all(p.read_end.get(), sent.size());
    if (all) received = std::move(all).value();
  });
  Status written = write_all(p.write_end.get(), sent);
  (void)p.write_end.close();
  // The write end is closed before this join: the reader waits for end of file, so joining first
  // would hang.
  reader.join();

  const itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &old, nullptr);
  ASSERT_TRUE(written.ok()) << written.error().message();
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);

  // The read end of a pipe refuses writes, which gives a system error to report.
  Status refused = write_all(p.read_end.get(), "x");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message().find("os error"), std::string::npos) << refused.error().message();
}

TEST(ReadAll, ReadsToTheEndWithinItsBound) {
  struct Case {
    std::string input;
    std::size_t max;
    std::string expected_or_error;
    bool ok;
  };
  // A writer whose reader stopped early gets EPIPE, not the end of the test.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &old);
  // The bound is inclusive: 4 bytes with a bound of 4 pass, and a fifth makes the call fail rather
  // than cut the input.
  const Case cases[] = {
      {"", 4, "", true},
      {"abcd", 4, "abcd", true},
      {"abcde", 4, "larger than 4 bytes", false},
      {std::string(20000, 'z'), 20000, std::string(20000, 'z'), true},
      {std::string(20001, 'z'), 20000, "larger than 20000 bytes", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.size());
    Pipe p;
    std::thread writer([&] {
      (void)write_all(p.write_end.get(), c.input);
      (void)p.write_end.close();
    });
    auto got = read_all(p.read_end.get(), c.max);
    (void)p.read_end.close();
    // With the read end closed first, a writer still blocked on the rest gets an error and ends,
    // so the join cannot wait forever.
    writer.join();
    ASSERT_EQ(got.ok(), c.ok);
    EXPECT_EQ(got.ok() ? *got : got.error().message(), c.expected_or_error);
  }
  ::sigaction(SIGPIPE, &old, nullptr);
}

}  // namespace
}  // namespace tarrydex
