#include "app/config.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tarrydex::app {
namespace {

TEST(ConfigToml, Parses) {
  auto c = parse_config_toml("api_url = \"https://example.test/api\"\nother = 3\n", "config.toml");
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->api_url, "https://example.test/api");
}

TEST(ConfigToml, TheMouseIsOnUnlessTheFileSaysFalse) {
  auto plain = parse_config_toml("api_url = \"https://x.test\"\n", "config.toml");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->mouse);
  auto off = parse_config_toml("api_url = \"https://x.test\"\nmouse = false\n", "config.toml");
  ASSERT_TRUE(off) << off.error().message();
  EXPECT_FALSE(off->mouse);
  auto wrong = parse_config_toml("api_url = \"https://x.test\"\nmouse = \"no\"\n", "config.toml");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(),
            "TOML parse error at line 2, column 9: invalid type: string, expected a boolean for key `mouse`");
}

TEST(ConfigToml, ErrorsNamePositionAndField) {
  struct Case {
    const char* text;
    const char* needle;
  };
  const Case cases[] = {
      {"", "missing field `api_url`"}, {"other = 1\n", "missing field `api_url`"},
      {"api_url = 5\n", "`api_url`"},  {"api_url = 5\n", "line 1"},
      {"\napi_url = \"x\n", "line 2"}, {"[broken\n", "line 1"},
  };
  for (const auto& c : cases) {
    auto r = parse_config_toml(c.text, "config.toml");
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().message().find(c.needle), std::string::npos) << r.error().message();
  }
}

// A hostile configuration nested 100,000 levels deep is a parse error like
// any other, not a stack overflow.
TEST(ConfigToml, DeepNestingIsAnError) {
  const std::size_t depth = 100000;
  const std::string arrays = "x = " + std::string(depth, '[') + std::string(depth, ']') + "\n";
  std::string tables = "x = ";
  for (std::size_t i = 0; i < depth; ++i) tables += "{a=";
  tables += "1" + std::string(depth, '}') + "\n";
  for (const std::string& text : {arrays, tables}) {
    auto r = parse_config_toml(text, "config.toml");
    ASSERT_FALSE(r) << text.substr(0, 12);
    EXPECT_NE(r.error().message().find("TOML parse error at line 1"), std::string::npos)
        << r.error().message();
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

// The URL comes from the environment or a file the user may not have
// written, and the warning goes to the terminal.
TEST(HttpsWarning, ShowsTheUrlHarmlessly) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"http://x\x1b]0;PWNED\x07\x1b[2J/api", "http://x^[]0;PWNED^G^[[2J/api"},
      {"http://x\xc2\x9b"
       "2J/api",
       "http://xM-^[2J/api"},
      {"http://x/\u202Eipa/", "http://x/<U+202E>ipa/"},
      {"http://x/\u2028api", "http://x/<U+2028>api"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(https_warning(c.url),
              fmt::format("WARNING: API URL does not use HTTPS ({}). Your auth token will be "
                          "sent in cleartext.\n",
                          c.shown))
        << c.shown;
  }
}

// Beginning with "http://localhost" is not enough: the token goes wherever
// the parsed host points, so only the host `localhost` itself is quiet.
TEST(HttpsWarning, LocalhostMeansTheParsedHost) {
  struct Case {
    const char* url;
    bool warns;
  };
  const Case cases[] = {
      {"http://localhost", false},
      {"http://localhost/api", false},
      {"http://localhost:3000/api", false},
      {"http://localhost:3000", false},
      {"http://localhost?q=1", false},
      {"http://localhost#@evil.test/", false},
      {"http://localhost.evil.test/api", true},
      {"http://localhost@127.0.0.1:18093/api", true},
      {"http://localhost:3000@evil.test/api", true},
      {"http://user@localhost:pw@evil.test/api", true},
      {"http://localhostevil.test/api", true},
      {"http://localhost./api", true},
      {"http://localhost:3000.evil.test/api", true},
      {"http://localhost:80:80/api", true},
      {"http://localhost\\@evil.test/api", true},
      {"http://localhost%2eevil.test/api", true},
      {"http://localhost /api", true},
  };
  for (const auto& c : cases) {
    const std::string expected =
        c.warns ? fmt::format(
                      "WARNING: API URL does not use HTTPS ({}). Your auth token will be sent "
                      "in cleartext.\n",
                      c.url)
                : "";
    EXPECT_EQ(https_warning(c.url), expected) << c.url;
  }
}

}  // namespace
}  // namespace tarrydex::app

namespace tarrydex::app {
namespace {

// Characters the TOML library cannot classify safely never reach it, yet the
// document means what it says: errors where they are invalid, the exact text
// inside strings.
TEST(ConfigToml, UnusualCharactersKeepTheirMeaning) {
  struct Case {
    const char* text;
    const char* api_url;  // nullptr: a parse error
  };
  const Case cases[] = {
      {"a\xc9\x96_url = \"x\"\n", nullptr},         // U+0256 in a key
      {"api_url = \"x\" \xe3\x80\x81\n", nullptr},  // U+3001 after a value
      {"api_url = \xef\xba\xbf\"x\"\n", nullptr},   // U+FEBF before a value
      {"api_url =0h\":\xd1\x90"
       "e/test\"",
       nullptr},                          // inside a broken value
      {"S\xef\xac\xbf", nullptr},         // U+FB3F, the first of the last range
      {"x = 1 \xe2\xb1\x9e\n", nullptr},  // U+2C5E, the first of the middle range
      {"api_url = \"https://ex\xc9\x96.test/\xef\xba\xbf\"\n", "https://ex\xc9\x96.test/\xef\xba\xbf"},
      {"api_url = '\xc3\xa9\xee\x80\x80' # \xc9\x96\n",
       "\xc3\xa9\xee\x80\x80"},                                // a real private-use char kept
      {"api_url = \"\"\"\\\n  \xc3\xa9\"\"\"\n", "\xc3\xa9"},  // after a line-ending backslash
  };
  for (const auto& c : cases) {
    auto r = parse_config_toml(c.text, "config.toml");
    if (c.api_url == nullptr) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message().rfind("TOML parse error at line", 0), 0u) << r.error().message();
    } else {
      ASSERT_TRUE(r) << c.text << ": " << r.error().message();
      EXPECT_EQ(r->api_url, c.api_url);
    }
  }
}

}  // namespace
}  // namespace tarrydex::app
