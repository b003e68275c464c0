// The release records as read from JSON, the version comparison, the check's
// JSON line and the remembered-version file.
#include "update/release.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "update/cached_version.hpp"
#include "update/digest.hpp"
#include "update/installer.hpp"

namespace tarrydex::update {
namespace {

TEST(IsNewer, Cases) {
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
      {"1.2.3-beta", "1.2.0", false},  // 3-beta dropped: 1.2.0
      {"1.2.3-beta", "1.1.9", true},
      {"1.x.3", "1.2.9", true},  // 1.3.0
      {"1.x.3", "1.3.0", false},
      {"V2.0.0", "0.1.10", false},  // V2 dropped: 0.0.0
      {"vv1.0.0", "0.0.1", false},  // only one v is dropped
      {"+1.0.0", "0.9.0", true},    // a plus sign is allowed
      {"1.+2.0", "1.1.0", true},
      {"-1.0.0", "0.0.1", false},
      {"4294967295.0.0", "4294967294.0.0", true},
      {"4294967296.1.0", "1.0.0", false},  // too large: dropped, reads 1.0.0
      {"1..2", "1.1.9", true},             // empty part dropped: 1.2.0
      {"1.2.3.4", "1.2.3", false},         // a fourth number is ignored
      {"", "0.0.0", false},
      {"0.2.0", "v0.1.10", true},
      {"1.0.0", "2", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_newer(c.candidate, c.current), c.newer) << c.candidate << " over " << c.current;
  }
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

TEST_F(CachedVersion, FailureIsSilent) {
  // A file where the directory should be: nothing can be written, nothing thrown.
  std::ofstream(home_ / ".cache") << "in the way";
  write_cached_version(home_, "0.2.0");
  EXPECT_FALSE(std::filesystem::exists(cached_version_path(home_)));
}

}  // namespace
}  // namespace tarrydex::update
