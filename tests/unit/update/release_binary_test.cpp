// What a release's executable must be before it is installed, and how it is
// copied: piece by piece, stopping as soon as it is refused.
#include "update/release_binary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

namespace tarrydex::update {
namespace {

// The ELF header of this very test program, built for the machine it runs on.
std::string own_header() {
  // 64 bytes is the size of a 64-bit ELF header. The string starts as zeros, so if the file cannot
  // be read the result has no magic and the cases expected to pass fail.
  std::ifstream f("/proc/self/exe", std::ios::binary);
  std::string header(64, '\0');
  f.read(header.data(), 64);
  return header;
}

// Takes the text by value, so the caller's header stays intact and calls can be nested to change
// two bytes. The offset must lie within the text, or replace throws.
std::string with_byte(std::string bytes, std::size_t at, char value) {
  bytes.replace(at, 1, 1, value);
  return bytes;
}

// The other architecture a release is made for.
#if defined(__aarch64__)
constexpr char kOtherMachine = 62;  // x86-64
#else
// 183 does not fit a signed char; the cast keeps the bit pattern 0xB7, which is what the header
// byte holds.
constexpr char kOtherMachine = static_cast<char>(183);  // aarch64
#endif

TEST(ReleaseBinary, OnlyExecutablesOfThisArchitecturePass) {
  const std::string own = own_header();
  struct Case {
    const char* what;
    std::string header;
    bool passes;
  };
  // Byte 4 is the class, 5 the byte order, 16 and 17 the type, 18 and 19 the machine, low byte
  // first. The high-byte cases catch a check of the low byte alone: type bytes 2, 1 read as 258,
  // not as 2.
  const Case cases[] = {
      {"this program", own, true},
      {"fixed-address executable (ET_EXEC)", with_byte(own, 16, 2), true},
      {"position-independent (ET_DYN)", with_byte(own, 16, 3), true},
      {"header followed by more", own + "rest of the program", true},
      {"relocatable object (ET_REL)", with_byte(own, 16, 1), false},
      {"core dump (ET_CORE)", with_byte(own, 16, 4), false},
      {"type with a high byte", with_byte(with_byte(own, 16, 2), 17, 1), false},
      {"the other architecture", with_byte(own, 18, kOtherMachine), false},
      {"i386", with_byte(own, 18, 3), false},
      {"machine with a high byte", with_byte(own, 19, 1), false},
      {"32-bit class", with_byte(own, 4, 1), false},
      {"big-endian", with_byte(own, 5, 2), false},
      {"broken magic", with_byte(own, 1, 'e'), false},
      {"one byte short of a header", own.substr(0, 63), false},
      {"magic alone", std::string("\x7f") + "ELF", false},
      {"shell script", "#!/bin/sh\nexec true\n", false},
      {"nothing", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_native_executable(c.header), c.passes) << c.what;
}

// A source of `size` bytes that starts
// with `head` and continues with zeros, handed out in pieces of at most
// `piece` bytes; counts what it gave.
struct Source {
  std::string head;
  std::uint64_t size = 0;
  std::size_t piece = 4096;
  // Also the read position. It never passes size, so the subtraction below cannot wrap.
  std::uint64_t given = 0;

  Result<std::size_t> operator()(std::span<char> buf) {
    const std::uint64_t left = size - given;
    // The smallest of the three limits wins. Once everything is given this is 0, which marks the
    // end of the input.
    const std::size_t n = std::min<std::uint64_t>({left, buf.size(), piece});
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t at = given + i;
      buf[i] = at < head.size() ? head[static_cast<std::size_t>(at)] : '\0';
    }
    given += n;
    return n;
  }
};

TEST(ReleaseBinary, CopiesEveryPieceInOrder) {
  std::string content = own_header();
  // 7 is odd, so the bytes run through all 256 values before repeating. Pieces of 777 bytes do not
  // line up with that period, so a lost or swapped piece changes the result.
  for (int i = 0; i < 100000; ++i) content += static_cast<char>(i * 7);
  Source source{content, content.size(), 777};
  std::string copied;
  auto r = copy_release_binary(std::ref(source), [&copied](std::string_view piece) {
    copied += piece;
    return Status{};
  });
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(copied == content);
}

TEST(ReleaseBinary, RefusalsStopTheCopy) {
  // Passed in place of the default cap to keep the copies small; the refusal's text names 256 MiB
  // all the same.
  constexpr std::uint64_t kCap = 1 << 20;
  constexpr std::uint64_t kEndless = 64 * kCap;  // long enough to show a copy that does not stop
  const std::string header = own_header();
  const std::string too_large = "Release binary is larger than 256 MiB";
  const std::string not_elf = "Release binary is not an x86-64 ELF executable";
  struct Case {
    const char* what;
    Source source;
    std::string error;           // empty: copied
    std::uint64_t most_written;  // the copy stops by then
  };
  // Sources that leave out the piece size use 4096, so endless zeros must be refused within the
  // first piece. The endless text comes one byte at a time, so the header has to be gathered over
  // 64 reads before it can be judged.
  const Case cases[] = {
      {"exactly the cap", {header, kCap}, "", kCap},
      {"one byte over the cap", {header, kCap + 1}, too_large, kCap},
      {"endless executable", {header, kEndless, 64 * 1024}, too_large, kCap},
      {"empty", {"", 0}, "Release binary is empty", 0},
      {"endless zeros", {"", kEndless}, not_elf, 4096},
      {"endless text", {std::string(64, 'x'), kEndless, 1}, not_elf, 64},
      {"a header cut short", {header.substr(0, 40), 40}, not_elf, 40},
  };
  // A copy of the case, because reading advances the source and the table is const.
  for (auto c : cases) {
    std::uint64_t written = 0;
    // std::ref lets the copy advance this very source, so its count can be checked afterwards.
    auto r = copy_release_binary(
        std::ref(c.source),
        [&written](std::string_view piece) {
          written += piece.size();
          return Status{};
        },
        kCap);
    if (r) {
      EXPECT_EQ(c.error, "") << c.what << ": copied";
    } else {
      EXPECT_EQ(r.error().message(), c.error) << c.what;
      EXPECT_TRUE(r.error().causes().empty()) << c.what;
    }
    EXPECT_LE(written, c.most_written) << c.what;
    // The slack allows for one 64 KiB buffer read ahead of the refusal: with the 1 MiB cap, at
    // most 1114112 bytes of the 64 MiB source.
    EXPECT_LE(c.source.given, c.most_written + 64 * 1024) << c.what << ": read on after the refusal";
  }
}

TEST(ReleaseBinary, ReadAndWriteErrorsPassThrough) {
  const std::string header = own_header();
  auto failing_read = [](std::span<char>) -> Result<std::size_t> { return Error("Truncated tar archive"); };
  auto r = copy_release_binary(failing_read, [](std::string_view) { return Status{}; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Truncated tar archive");

  // A valid header followed by 936 zeros, so the content is accepted and the only error left is
  // the writer's.
  Source source{header, 1000};
  auto w = copy_release_binary(std::ref(source), [](std::string_view) -> Status {
    return Error("Failed to write new binary: No space left on device (os error 28)");
  });
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message(), "Failed to write new binary: No space left on device (os error 28)");
}

TEST(ReleaseBinary, AnnouncedSizeUpToTheCap) {
  EXPECT_TRUE(check_announced_size(kMaxReleaseBinaryBytes));
  auto over = check_announced_size(kMaxReleaseBinaryBytes + 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "Release binary is larger than 256 MiB");
  // 2^40 has zeros in its low 32 bits, so a size cut to 32 bits would wrongly pass as 0.
  EXPECT_FALSE(check_announced_size(std::uint64_t{1} << 40));
}

}  // namespace
}  // namespace tarrydex::update
