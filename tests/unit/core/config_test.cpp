/*
 * Pins down how config text becomes an `api_url` or a parse error, and which URLs draw the
 * cleartext warning. Parsing takes the text directly, so no config file is read; the second
 * argument is just a name. Tables of inputs run through one loop each, with the input or the error
 * message printed on a mismatch.
 */
#include "config.hpp"

#include <gtest/gtest.h>

namespace tarrydex {
namespace {

TEST(ConfigToml, Parses) {
  // A key the config does not know, here `other`, is no error.
  auto c = parse_config_toml("api_url = \"https://example.test/api\"\nother = 3\n", "config.toml");
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->api_url, "https://example.test/api");
}

TEST(ConfigToml, ErrorsNamePositionAndField) {
  struct Case {
    const char* text;
    const char* needle;
  };
  const Case cases[] = {
      {"", "missing field `api_url`"},
      {"other = 1\n", "missing field `api_url`"},
      {"api_url = 5\n", "`api_url`"},
      {"api_url = 5\n", "line 1"},
      {"\napi_url = \"x\n", "line 2"},
      {"[broken\n", "line 1"},
  };
  for (const auto& c : cases) {
    auto r = parse_config_toml(c.text, "config.toml");
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().message().find(c.needle), std::string::npos) << r.error().message();
  }
}

TEST(HttpsWarning, OnlyForCleartextOutsideLocalhost) {
  EXPECT_EQ(https_warning("https://x/api"), "");
  EXPECT_EQ(https_warning("http://localhost:3000/api"), "");
  EXPECT_EQ(https_warning("http://127.0.0.1:3000/api"),
            "WARNING: API URL does not use HTTPS (http://127.0.0.1:3000/api). Your auth token will be "
            "sent in cleartext.\n");
  EXPECT_NE(https_warning("HTTPS://x/api"), "");
  EXPECT_EQ(https_warning(""),
            "WARNING: API URL does not use HTTPS (). Your auth token will be sent in cleartext.\n");
}

}  // namespace
}  // namespace tarrydex

namespace tarrydex {
namespace {

// Characters the TOML library cannot classify safely are refused as parse
// errors where they cannot be valid anyway, and kept inside strings.
TEST(ConfigToml, NonAsciiOutsideStringsIsAParseError) {
  struct Case {
    const char* text;
    bool ok;
  };
  // A hex escape in a C++ literal swallows every hex digit after it, so the character following
  // the bytes must not be one, or the literal has to be split.
  const Case cases[] = {
      {"a\xc9\x96_url = \"x\"\n", false},              // U+0256 in a key
      {"api_url = \"x\" \xe3\x80\x81\n", false},       // U+3001 after a value
      {"api_url = \xef\xba\xbf\"x\"\n", false},          // U+FEBF before a value
      {"api_url = \"\"\"\\\n  \xc3\xa9\"\"\"\n", false},  // after a line-ending backslash
      {"api_url = \"https://ex\xc3\xa9.test/api\"\n", true},
      {"api_url = 'caf\xc3\xa9' # caf\xc3\xa9\n", true},
      {"api_url = \"\"\"multi \xc3\xa9\nline\"\"\"\n", true},
  };
  for (const auto& c : cases) {
    auto r = parse_config_toml(c.text, "config.toml");
    EXPECT_EQ(r.ok(), c.ok) << c.text << " " << (r ? "" : r.error().message());
    // The expectation above does not stop the loop, so a text accepted by mistake gets here with
    // no error to read; `!r` guards against that.
    if (!c.ok && !r) {
      EXPECT_NE(r.error().message().find("TOML parse error at line"), std::string::npos) << r.error().message();
    }
  }
}

}  // namespace
}  // namespace tarrydex
