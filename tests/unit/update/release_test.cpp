// The release records as read from JSON, the version comparison, the check's
// JSON line and the remembered-version file.
#include "update/release.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <vector>

#include "update/cached_version.hpp"
#include "update/digest.hpp"
#include "update/installer.hpp"

namespace tarrydex::update {
namespace {

bool newer(std::string_view candidate, std::string_view current) {
  auto a = parse_version(candidate);
  auto b = parse_version(current);
  EXPECT_TRUE(a && b) << candidate << " / " << current;
  return a && b && is_newer(*a, *b);
}

TEST(Versions, NewerIsNumericWithOneLeadingVAndPreReleasesFirst) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  const Case cases[] = {
      {"0.1.11", "0.1.10", true},
      {"0.1.9", "0.1.10", false},  // numeric, not textual
      {"v0.2.0", "0.1.10", true},
      {"0.1.10", "0.1.10", false},
      {"1", "0.9.9", true},  // 1 reads as 1.0.0
      {"1.2", "1.2.0", false},
      {"+1.0.0", "0.9.0", true},  // a plus sign is allowed
      {"1.+2.0", "1.1.0", true},
      {"4294967295.0.0", "4294967294.0.0", true},
      {"1.2.3.4", "1.2.3", false},  // a fourth number is ignored
      {"1.2.3.9", "1.2.3.4", false},
      {"0.2.0", "v0.1.10", true},
      {"1.0.0", "2", false},
      // A pre-release comes before its release, after the one before.
      {"0.2.0-rc1", "0.2.0", false},
      {"0.2.0", "0.2.0-rc1", true},
      {"0.2.0-rc1", "0.1.10", true},
      {"1.2.3-beta", "1.2.0", true},
      {"1.2.3-beta", "1.2.3", false},
      {"v0.2.0-rc.1", "0.2.0-rc.1", false},
      // Pre-releases among themselves, identifier by identifier.
      {"1.0.0-alpha.1", "1.0.0-alpha", true},       // longer, same start
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", true},  // words above numbers
      {"1.0.0-beta", "1.0.0-alpha.beta", true},
      {"1.0.0-beta.11", "1.0.0-beta.2", true},  // numbers by value
      {"1.0.0-rc.1", "1.0.0-beta.11", true},
      {"1.0.0-rc10", "1.0.0-rc9", false},  // a word is compared as text
      {"1.0.0-RC1", "1.0.0-rc1", false},   // in ASCII order
  };
  for (const auto& c : cases) {
    EXPECT_EQ(newer(c.candidate, c.current), c.newer) << c.candidate << " over " << c.current;
  }
  EXPECT_EQ(*parse_version("v0.2.0"), *parse_version("0.2"));
  EXPECT_EQ(parse_version("0.2.0-rc.1")->pre_release, (std::vector<std::string>{"rc", "1"}));
}

// A version that does not read cleanly is refused, not read as some other
// version: each of these once read as a release nobody published.
TEST(Versions, TextsThatAreNoVersionAreErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"0.x.2", "invalid version `0.x.2`: `x` is not a number from 0 to 4294967295"},
      {"  0.2.0", "invalid version `  0.2.0`: `  0` is not a number from 0 to 4294967295"},
      {"0.2.0 ", "invalid version `0.2.0 `: `0 ` is not a number from 0 to 4294967295"},
      {"4294967296.0.0",
       "invalid version `4294967296.0.0`: `4294967296` is not a number from 0 to 4294967295"},
      {"V2.0.0", "invalid version `V2.0.0`: `V2` is not a number from 0 to 4294967295"},
      {"vv1.0.0", "invalid version `vv1.0.0`: `v1` is not a number from 0 to 4294967295"},
      {"1.x.3", "invalid version `1.x.3`: `x` is not a number from 0 to 4294967295"},
      {"++1", "invalid version `++1`: `++1` is not a number from 0 to 4294967295"},
      {"", "invalid version ``: an empty number"},
      {"v", "invalid version `v`: an empty number"},
      {"1..2", "invalid version `1..2`: an empty number"},
      {"1.2.", "invalid version `1.2.`: an empty number"},
      {"-1.0.0", "invalid version `-1.0.0`: an empty number"},
      {"1.0.0-", "invalid version `1.0.0-`: an empty pre-release identifier"},
      {"1.0.0-rc..1", "invalid version `1.0.0-rc..1`: an empty pre-release identifier"},
      {"1.0.0-rc_1",
       "invalid version `1.0.0-rc_1`: `rc_1` is not a pre-release identifier (letters, digits and hyphens)"},
      {"1.0.0+build", "invalid version `1.0.0+build`: `0+build` is not a number from 0 to 4294967295"},
      {"1.0.0-rc.01", "invalid version `1.0.0-rc.01`: the pre-release number `01` has a leading zero"},
      {"1.0.0\n\x1b[2J", "invalid version `1.0.0\n^[[2J`: `0\n^[[2J` is not a number from 0 to 4294967295"},
  };
  for (const auto& c : cases) {
    auto v = parse_version(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().message(), c.message) << c.text;
  }
  // A long text is shown by its beginning only.
  auto long_one = parse_version("1." + std::string(500, 'x'));
  ASSERT_FALSE(long_one);
  EXPECT_EQ(long_one.error().message().find(std::string(100, 'x')), std::string::npos)
      << long_one.error().message();
}

TEST(LatestResponse, ReadsRecordAndIgnoresUnknownMembers) {
  auto r = parse_latest_response(
      R"({"version":"0.2.0","notes":{"x":[1,2]},"platforms":{)"
      R"("x86_64-unknown-linux-gnu":{"sha256":"ab","size_bytes":18446744073709551615,"url":"u"},)"
      R"("aarch64-apple-darwin":{"size_bytes":0,"sha256":"cd"}}})");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->version, "0.2.0");
  ASSERT_EQ(r->platforms.size(), 2u);
  EXPECT_EQ(r->platforms.at("x86_64-unknown-linux-gnu"), (PlatformInfo{"ab", 18446744073709551615ull}));
  EXPECT_EQ(r->platforms.at("aarch64-apple-darwin"), (PlatformInfo{"cd", 0}));

  auto empty = parse_latest_response(R"( {"platforms":{},"version":"v1"} )");
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_TRUE(empty->platforms.empty());
  EXPECT_EQ(empty->version, "v1");

  // Names are matched after unescaping; of a repeated platform the last wins.
  auto repeated = parse_latest_response(
      R"({"\u0076ersion":"1","platforms":{"p":{"sha256":"a","size_bytes":1},"p":{"sha256":"b","size_bytes":2}}})");
  ASSERT_TRUE(repeated) << repeated.error().message();
  EXPECT_EQ(repeated->version, "1");
  ASSERT_EQ(repeated->platforms.size(), 1u);
  EXPECT_EQ(repeated->platforms.at("p"), (PlatformInfo{"b", 2}));
}

// A platform's signature is one more member: kept when it is a string,
// absent when missing or null, an error of its own type otherwise.
TEST(LatestResponse, ASignatureIsAnOptionalMemberOfThePlatform) {
  const auto platform = [](const std::string& entry) {
    return parse_latest_response(R"({"version":"0.2.0","platforms":{"p":)" + entry + "}}");
  };
  auto signed_one = platform(R"({"sha256":"ab","size_bytes":1,"signature":"c2ln"})");
  ASSERT_TRUE(signed_one) << signed_one.error().message();
  EXPECT_EQ(signed_one->platforms.at("p").signature, std::optional<std::string>("c2ln"));
  for (const char* none :
       {R"({"sha256":"ab","size_bytes":1})", R"({"sha256":"ab","size_bytes":1,"signature":null})"}) {
    auto r = platform(none);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->platforms.at("p").signature, std::nullopt) << none;
  }
  auto wrong = platform(R"({"sha256":"ab","size_bytes":1,"signature":7})");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().message().find("invalid type"), std::string::npos) << wrong.error().message();
}

// The release records go through the same reader as the wire records: the
// same error texts, and the same place named: the offending value's first
// byte, the closing brace of an object that lacks a member, the first byte
// that follows a complete value.
TEST(LatestResponse, RejectsMalformedRecordsNamingThePlace) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[]", "invalid type: sequence, expected struct LatestResponse at line 1 column 1"},
      {R"({"platforms":{}})", "missing field `version` at line 1 column 16"},
      {R"({"version":"1"})", "missing field `platforms` at line 1 column 15"},
      {"{\n  \"platforms\": {}\n}\n", "missing field `version` at line 3 column 1"},
      {R"({"version":1,"platforms":{}})", "invalid type: integer `1`, expected a string at line 1 column 12"},
      {R"({"version":null,"platforms":{}})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"version":"1","platforms":[]})", "invalid type: sequence, expected a map at line 1 column 28"},
      {R"({"version":"1","version":"2","platforms":{}})", "duplicate field `version` at line 1 column 26"},
      {R"({"version":"1","platforms":{"p":"x"}})",
       "invalid type: string \"x\", expected struct PlatformInfo at line 1 column 33"},
      {R"({"version":"1","platforms":{"p":{"size_bytes":1}}})", "missing field `sha256` at line 1 column 48"},
      {"{\"version\": \"1\",\n \"platforms\": {\n  \"p\": {\"size_bytes\": 1}\n }\n}",
       "missing field `sha256` at line 3 column 24"},
      {R"({"version":"1","platforms":{"p":{"sha256":"a"}}})",
       "missing field `size_bytes` at line 1 column 46"},
      {R"({"version":"1","platforms":{"p":{"sha256":"a","sha256":"b","size_bytes":1}}})",
       "duplicate field `sha256` at line 1 column 56"},
      {R"({"version":"1","platforms":{"p":{"sha256":"a","size_bytes":-1}}})",
       "invalid value: integer `-1`, expected u64 at line 1 column 60"},
      {R"({"version":"1","platforms":{"p":{"sha256":"a","size_bytes":18446744073709551616}}})",
       "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 60"},
      {R"({"version":"1","platforms":{"p":{"sha256":"a","size_bytes":1.5}}})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 60"},
      {R"({"version":"1","platforms":{"p":{"sha256":"a","size_bytes":1e3}}})",
       "invalid type: floating point `1e3`, expected u64 at line 1 column 60"},
      {R"({"version":"1","platforms":{"p":{"sha256":"a","size_bytes":"10"}}})",
       "invalid type: string \"10\", expected u64 at line 1 column 60"},
      {R"({"version":"1","platforms":{"p":{"sha256":7,"size_bytes":1}}})",
       "invalid type: integer `7`, expected a string at line 1 column 43"},
      {R"({"version":"1","platforms":{}} x)", "trailing characters at line 1 column 32"},
      {R"({"version":"1","platforms":{"p":{)", "EOF while parsing an object at line 1 column 33"},
      {R"({"version":"1","notes":[1,,2],"platforms":{}})", "expected value at line 1 column 27"},
      {R"({"version":"0.x.2","platforms":{}})",
       "invalid version `0.x.2`: `x` is not a number from 0 to 4294967295"},
  };
  for (const auto& c : cases) {
    auto r = parse_latest_response(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().message(), c.message) << c.json;
  }
}

TEST(LatestResponse, ErrorNamesLineAndColumn) {
  auto r = parse_latest_response(
      "{\n  \"version\": \"1\",\n  \"platforms\": {\"p\": {\"sha256\": \"a\", \"size_bytes\": -3}}\n}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "invalid value: integer `-3`, expected u64 at line 3 column 52");
}

TEST(CheckResult, CompactJsonWithEscapes) {
  EXPECT_EQ(to_json({"0.1.10", "0.2.0", true}),
            R"({"current":"0.1.10","latest":"0.2.0","update_available":true})");
  EXPECT_EQ(to_json({"0.1.10", "a\"b\\c\n\x01é", false}),
            "{\"current\":\"0.1.10\",\"latest\":\"a\\\"b\\\\c\\n\\u0001é\",\"update_available\":false}");
}

TEST(DownloadUrl, VersionIsOnePathSegment) {
  EXPECT_EQ(download_url("http://h/api", "0.2.0"),
            "http://h/api/cli/download/0.2.0/x86_64-unknown-linux-gnu");
  EXPECT_EQ(download_url("http://h/api", "v0.2.0-rc_1~x"),
            "http://h/api/cli/download/v0.2.0-rc_1~x/x86_64-unknown-linux-gnu");
  // Nothing in the version can leave its segment; the base is used as given.
  EXPECT_EQ(download_url("http://h/api/", "1/../x?y#z %"),
            "http://h/api//cli/download/1%2F..%2Fx%3Fy%23z%20%25/x86_64-unknown-linux-gnu");
}

TEST(Digest, LowercaseHexSha256) {
  auto d = sha256_hex("abc");
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(*sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Digest, SameDigestWhateverTheCaseOfItsLetters) {
  const std::string actual = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  struct Case {
    std::string expected;
    bool same;
  };
  const Case cases[] = {
      {actual, true},
      {"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", true},
      {"Ba7816bF8f01cfea414140DE5dae2223b00361a396177a9cb410ff61f20015aD", true},
      {"ca7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", false},
      {actual.substr(0, 63), false},
      {actual + "0", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_digest(c.expected, actual), c.same) << c.expected;
  // Only letters fold: '[' is not a case of '{', nor '@' of '`'.
  EXPECT_FALSE(same_digest("[", "{"));
  EXPECT_FALSE(same_digest("@", "`"));
}

class CachedVersion : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarrydex-cv-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    home_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(home_); }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  std::filesystem::path home_;
};

TEST_F(CachedVersion, WritesExactTextCreatingDirectoriesAndTruncating) {
  const auto path = home_ / ".cache" / "tarrydex-cli" / "latest_version";
  EXPECT_EQ(cached_version_path(home_), path);
  write_cached_version(home_, "0.2.0-longer-text");
  EXPECT_EQ(read(path), "0.2.0-longer-text");
  write_cached_version(home_, "v0.3");
  EXPECT_EQ(read(path), "v0.3");
}

// Whatever is found at the path, writing takes the time of a small write
// and never reaches anything but the file itself.
TEST_F(CachedVersion, ReplacesLinksAndFifosRatherThanWritingThrough) {
  const auto path = cached_version_path(home_);
  std::filesystem::create_directories(path.parent_path());
  const auto outside = home_ / "precious";
  std::ofstream(outside) << "keep me";

  // A link is replaced by the file, its target untouched.
  std::filesystem::create_symlink(outside, path);
  write_cached_version(home_, "0.2.0");
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(read(path), "0.2.0");
  EXPECT_EQ(read(outside), "keep me");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A FIFO nobody reads would block an open for writing for ever.
  std::filesystem::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto writing = std::async(std::launch::async, [this] { write_cached_version(home_, "0.3.0"); });
  if (writing.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Unblock the writer before failing, so the test ends.
    std::ifstream reader(path);
    writing.wait();
    FAIL() << "writing blocked on a FIFO";
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
  EXPECT_EQ(read(path), "0.3.0");

  // A directory stays a directory; nothing is left beside it.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  write_cached_version(home_, "0.4.0");
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

// `status` reads the file back without a network call. Only a small
// regular file holding exactly one version counts; anything else there is
// "not known", quickly and without a crash.
TEST_F(CachedVersion, ReadingBackKnowsOnlyASmallRegularFileHoldingAVersion) {
  const auto path = cached_version_path(home_);
  const auto write = [&](const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  };
  const std::string long_but_valid = "0.2.0-" + std::string(kMaxCachedVersionBytes, 'a');
  ASSERT_TRUE(parse_version(long_but_valid));
  struct Case {
    const char* name;
    std::function<void()> put;
    std::optional<std::string> known;
  };
  const Case cases[] = {
      {"nothing there", [] {}, std::nullopt},
      {"as the check writes it", [&] { write_cached_version(home_, "0.2.0"); }, "0.2.0"},
      {"a pre-release with a v", [&] { write("v0.3.0-rc.1"); }, "v0.3.0-rc.1"},
      {"empty", [&] { write(""); }, std::nullopt},
      {"a line end after it", [&] { write("0.2.0\n"); }, std::nullopt},
      {"garbled", [&] { write("0.x.2"); }, std::nullopt},
      {"binary", [&] { write(std::string("\x1b]0;\0\xff", 6)); }, std::nullopt},
      {"larger than the cap", [&] { write(long_but_valid); }, std::nullopt},
      {"a directory", [&] { std::filesystem::create_directories(path); }, std::nullopt},
      {"a symbolic link to a version",
       [&] {
         std::filesystem::create_directories(path.parent_path());
         std::ofstream(home_ / "elsewhere") << "0.2.0";
         std::filesystem::create_symlink(home_ / "elsewhere", path);
       },
       std::nullopt},
      // Nobody writes to it: an open that waited for a writer would hang.
      {"a FIFO",
       [&] {
         std::filesystem::create_directories(path.parent_path());
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home_ / ".cache");
    std::filesystem::remove(home_ / "elsewhere");
    c.put();
    auto reading = std::async(std::launch::async, [this] { return read_cached_version(home_); });
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      std::ofstream unblock(path);  // a writer lets the reader through, so the test ends
      reading.wait();
      ADD_FAILURE() << "reading blocked";
      continue;
    }
    const auto known = reading.get();
    EXPECT_EQ(known ? std::optional<std::string>(known->text) : std::nullopt, c.known);
    if (known) {
      EXPECT_EQ(known->version, *parse_version(known->text));
    }
  }
}

TEST_F(CachedVersion, FailureIsSilent) {
  // A file where the directory should be: nothing can be written, nothing thrown.
  std::ofstream(home_ / ".cache") << "in the way";
  write_cached_version(home_, "0.2.0");
  EXPECT_FALSE(std::filesystem::exists(cached_version_path(home_)));
}

}  // namespace
}  // namespace tarrydex::update
