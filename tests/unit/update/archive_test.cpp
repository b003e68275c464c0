// The release archive reader against archives made by GNU tar and gzip, the
// tools a release process uses.
#include "update/archive.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/process.hpp"

namespace tarrydex::update {
namespace {

namespace fs = std::filesystem;

// The whole member, read the way the installer reads it: piece by piece,
// here in pieces smaller than a tar block.
Result<std::string> extract(std::string_view gzip_tar) {
  // The member is read out of the bytes behind the view, so they must stay alive for the whole
  // call; a temporary from make() does, and the returned string is a copy that outlives it.
  auto member = ExecutableMember::find(gzip_tar);
  if (!member) return std::move(member).error();
  std::string content;
  std::array<char, 300> buf{};
  for (;;) {
    // Zero bytes means the end of the member. An error can also come midway, as with a truncated
    // archive, and then the pieces collected so far are dropped.
    auto n = member->read(buf);
    if (!n) return std::move(n).error();
    if (*n == 0) return content;
    content.append(buf.data(), *n);
  }
}

// Each test gets its own temporary folder: the files to pack go under src, and the archive is
// written beside it, so packing "." never picks up the archive itself.
class Archive : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a writable string, and root_ can be set only
    // after the call.
    std::string tmpl = (fs::temp_directory_path() / "tarrydex-archive-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "src");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Parent folders are made on demand and an existing file is overwritten. The stream is a
  // temporary, closed at the end of the statement, so the bytes are on disk before tar runs.
  void put(const std::string& rel, const std::string& content) {
    fs::create_directories((root_ / "src" / rel).parent_path());
    std::ofstream(root_ / "src" / rel, std::ios::binary) << content;
  }

  // tar -czf with the members in the given order; extra options first.
  std::string make(const std::vector<std::string>& members, const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv{"/usr/bin/env", "tar"};
    argv.insert(argv.end(), options.begin(), options.end());
    // -C makes the member names relative to src. Each call overwrites the same out.tar.gz, which
    // therefore holds the archive made last.
    argv.insert(argv.end(), {"-C", (root_ / "src").string(), "-czf", (root_ / "out.tar.gz").string()});
    argv.insert(argv.end(), members.begin(), members.end());
    auto r = testing::run_process(argv, testing::current_environment());
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(r.status, 0) << r.err;
    return slurp(root_ / "out.tar.gz");
  }

  static std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  fs::path root_;
};

// Trailing slashes and a trailing "." are skipped to reach the name, so "a//b//" gives "b"; a path
// that ends in ".." or has nothing but dots and slashes gives none.
TEST(MemberFileName, LastComponentLikeAPathLibrary) {
  struct Case {
    const char* path;
    const char* name;  // nullptr: no file name
  };
  const Case cases[] = {
      {"tarrydex", "tarrydex"},
      {"bin/tarrydex", "tarrydex"},
      {"./bin/tarrydex", "tarrydex"},
      {"bin/", "bin"},
      {"bin/tarrydex/.", "tarrydex"},
      {"a//b//", "b"},
      {"bin/..", nullptr},
      {"/", nullptr},
      {".", nullptr},
      {"", nullptr},
      {"..", nullptr},
      {"a/.../tarrydex-cli", "tarrydex-cli"},
  };
  for (const auto& c : cases) {
    auto name = member_file_name(c.path);
    if (c.name == nullptr) {
      EXPECT_FALSE(name.has_value()) << c.path;
    } else {
      ASSERT_TRUE(name.has_value()) << c.path;
      EXPECT_EQ(*name, c.name) << c.path;
    }
  }
}

TEST_F(Archive, FindsTheFirstMatchingMemberAtAnyDepth) {
  put("README", "readme");
  // The length is passed because the text has a nul inside, where a plain C string would end. The
  // literal is split after \x7f since the E that follows would be read as another hex digit.
  put("bin/tarrydex", std::string("\x7f"
                                  "ELF new program\0with nul",
                                  24));
  auto nested = extract(make({"README", "bin"}));
  ASSERT_TRUE(nested) << nested.error().message();
  EXPECT_EQ(*nested, std::string("\x7f"
                                 "ELF new program\0with nul",
                                 24));

  put("pkg/tarrydex-cli", "cli build");
  auto cli_only = extract(make({"README", "pkg"}));
  ASSERT_TRUE(cli_only);
  EXPECT_EQ(*cli_only, "cli build");

  // Both names present: archive order decides, in either direction.
  auto cli_first = extract(make({"pkg/tarrydex-cli", "bin/tarrydex"}));
  ASSERT_TRUE(cli_first);
  EXPECT_EQ(*cli_first, "cli build");
  auto plain_first = extract(make({"bin/tarrydex", "pkg/tarrydex-cli"}));
  ASSERT_TRUE(plain_first);
  EXPECT_EQ(*plain_first, std::string("\x7f"
                                      "ELF new program\0with nul",
                                      24));
}

TEST_F(Archive, OnlyRegularFilesQualify) {
  // A folder named after the program comes first in the archive, and a link
  // of that name points elsewhere: neither holds the executable.
  put("tarrydex/tarrydex", "inner program");
  fs::create_directories(root_ / "src" / "links");
  fs::create_symlink("../tarrydex/tarrydex", root_ / "src" / "links" / "tarrydex-cli");
  // tar stores the link as a link, so the reader meets links/tarrydex-cli, then the folder
  // tarrydex/, and must pass over both to reach tarrydex/tarrydex.
  auto r = extract(make({"links", "tarrydex"}));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "inner program");
}

TEST_F(Archive, LongNamesInGnuAndPaxFormats) {
  // 150 + 1 + 120 + 1 + 8 = 280 characters, more than the name fields of a plain tar header hold.
  // GNU format puts such a name in an extra entry, pax in an extended header, and the reader has
  // to join it to the member that follows.
  const std::string deep = std::string(150, 'd') + "/" + std::string(120, 'e') + "/tarrydex";
  put(deep, "deep program");
  for (const char* format : {"--format=gnu", "--format=pax"}) {
    auto r = extract(make({"."}, {format}));
    ASSERT_TRUE(r) << format << ": " << r.error().message();
    EXPECT_EQ(*r, "deep program") << format;
  }
}

TEST_F(Archive, LargeMemberIsReadWhole) {
  // The odd 17 bytes leave the last 512-byte tar block mostly padding: 495 bytes that must not end
  // up in the content.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // Varied bytes make a lost, repeated or misplaced piece change the result, which a file of equal
  // bytes would hide except by its length.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  put("tarrydex", big);
  const std::string archive = make({"tarrydex"});
  auto r = extract(archive);
  ASSERT_TRUE(r);
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
  EXPECT_TRUE(*r == big);
  auto member = ExecutableMember::find(archive);
  ASSERT_TRUE(member);
  EXPECT_EQ(member->announced_size(), big.size());
}

TEST_F(Archive, SparseMemberAnnouncesItsFullSize) {
  // A few stored bytes that unpack to a gigabyte: the size is known before
  // a single byte of it is read.
  put("tarrydex", "head");
  // Growing the file leaves a hole after the four bytes, which --sparse lets tar record without
  // storing it.
  fs::resize_file(root_ / "src" / "tarrydex", std::uint64_t{1} << 30);
  const std::string archive = make({"tarrydex"}, {"--sparse"});
  // Shows that the hole was really left out: deflate shrinks data about a thousandfold at best, so
  // a gigabyte of stored zeros would still take around a megabyte.
  EXPECT_LT(archive.size(), 64u * 1024);
  // Only find() is called here; extract() would build the whole gigabyte in memory.
  auto member = ExecutableMember::find(archive);
  ASSERT_TRUE(member) << member.error().message();
  EXPECT_EQ(member->announced_size(), std::uint64_t{1} << 30);
}

TEST_F(Archive, Rejections) {
  // Near misses: the match is case-sensitive and takes the whole file name, so an added suffix
  // rules a member out.
  put("Tarrydex", "capital");
  put("tarrydex.exe", "other");
  put("bin/tarrydex-cli.old", "other");
  const std::string no_match = make({"Tarrydex", "tarrydex.exe", "bin"});
  auto none = extract(no_match);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "Binary not found in downloaded archive");
  // An intact archive without the program has no underlying cause, unlike the damaged ones below,
  // which carry exactly one.
  EXPECT_TRUE(none.error().causes().empty());

  put("tarrydex", std::string(4096, 'x'));
  // This must stay the last make() call in the test, since the gzip run below unpacks out.tar.gz
  // and expects this archive there.
  const std::string good = make({"tarrydex"});

  struct Case {
    const char* what;
    std::string body;
    const char* message;
  };
  std::string corrupt = good;
  // The gzip header at the front and the 8-byte trailer are left alone, so the data is still
  // recognised as gzip and the failure comes from the compressed stream.
  for (std::size_t i = 12; i < corrupt.size() - 8; ++i) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
  std::string bare_tar = slurp(root_ / "out.tar.gz");
  {
    auto r = testing::run_process({"/usr/bin/env", "gzip", "-dc", (root_ / "out.tar.gz").string()},
                                  testing::current_environment());
    ASSERT_EQ(r.status, 0);
    bare_tar = r.out;
  }
  const Case cases[] = {
      {"corrupt deflate data", corrupt, "Failed to read tar entry"},
      {"truncated gzip", good.substr(0, good.size() / 2), nullptr},
      {"not gzip at all", "hello, this is not an archive at all", "Failed to read tar entry"},
      {"bare tar without gzip", bare_tar, "Failed to read tar entry"},
      {"empty body", "", "Failed to read tar entry"},
  };
  for (const auto& c : cases) {
    auto r = extract(c.body);
    ASSERT_FALSE(r) << c.what;
    // The truncated archive has no message in the table: it has to fail, but the test does not fix
    // which error it gives.
    if (c.message != nullptr) {
      EXPECT_EQ(r.error().message(), c.message) << c.what;
      EXPECT_EQ(r.error().causes().size(), 1u) << c.what;
    }
  }
}

}  // namespace
}  // namespace tarrydex::update
