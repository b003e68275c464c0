// The home directory when HOME is not set: this user's line of /etc/passwd,
// read as text, whatever else the file holds.
#include "core/dirs.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarrydex {
namespace {

TEST(Dirs, TheHomeOfTheUsersLineInThePasswordFile) {
  const std::string passwd =
      "root:x:0:0:root:/root:/bin/bash\n"
      "broken line without fields\n"
      "nohome:x:1001:1001:No Home::/bin/sh\n"
      "odd:x:10o2:1002::/home/odd:/bin/sh\n"
      "ada:x:1000:1000:Ada Example,,,:/home/ada:/bin/bash\n"
      "short:x:1003:1003::/home/short";
  struct Case {
    unsigned long uid;
    std::optional<std::string> home;
  };
  const Case cases[] = {
      {0, "/root"},          {1000, "/home/ada"},
      {1003, "/home/short"},  // the last line, without its shell or a line end
      {1001, std::nullopt},   // an empty home is none
      {1002, std::nullopt},   // "10o2" is no number
      {4242, std::nullopt},   // no line at all
  };
  for (const Case& c : cases) {
    const auto home = dirs::home_in_passwd(passwd, c.uid);
    EXPECT_EQ(home ? std::optional<std::string>(home->string()) : std::nullopt, c.home) << c.uid;
  }
  EXPECT_EQ(dirs::home_in_passwd("", 0), std::nullopt);
}

}  // namespace
}  // namespace tarrydex
