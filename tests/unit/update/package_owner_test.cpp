// Which package owns the executable: the pattern dpkg-query is given, the
// reading of its answer, and the real dpkg-query of this Debian system.
#include "update/package_owner.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tarrydex::update {
namespace {

namespace fs = std::filesystem;

TEST(PackageOwner, PatternMatchesOnlyThePathItself) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/tarrydex", "/usr/bin/tarrydex"},
      {"/opt/a*b/t?x", "/opt/a\\*b/t\\?x"},
      {"/opt/[ab]/c\\d", "/opt/\\[ab\\]/c\\\\d"},
  };
  for (const auto& [path, pattern] : cases) EXPECT_EQ(dpkg_search_pattern(path), pattern) << path;
}

TEST(PackageOwner, OwnerIsTheLineForExactlyThePath) {
  struct Case {
    const char* answer;
    std::optional<std::string> owner;
  };
  const Case cases[] = {
      {"tarrydex: /usr/bin/tarrydex\n", "tarrydex"},
      {"libfoo:amd64, tarrydex: /usr/bin/tarrydex\n", "libfoo:amd64, tarrydex"},
      // A diversion moves the file; the owner is on its own line.
      {"diversion by other from: /usr/bin/tarrydex\ndiversion by other to: /usr/bin/tarrydex.real\n"
       "tarrydex: /usr/bin/tarrydex\n",
       "tarrydex"},
      {"diversion by other from: /usr/bin/tarrydex\n", std::nullopt},
      {"local diversion from: /usr/bin/tarrydex\n", std::nullopt},
      {"tarrydex: /usr/bin/tarrydex-old\n", std::nullopt},
      {"tarrydex: /usr/bin\n", std::nullopt},
      {": /usr/bin/tarrydex\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(owner_in_dpkg_answer(c.answer, "/usr/bin/tarrydex"), c.owner) << c.answer;
  }
}

TEST(PackageOwner, AsksTheSystemsDpkg) {
  if (::access("/usr/bin/dpkg-query", X_OK) != 0) GTEST_SKIP() << "no dpkg-query on this system";
  auto dpkg = dpkg_package_of("/usr/bin/dpkg-query");
  ASSERT_TRUE(dpkg) << dpkg.error().report();
  EXPECT_EQ(*dpkg, "dpkg");

  // A file of nobody's, even one whose name dpkg would read as a pattern.
  std::string tmpl = (fs::temp_directory_path() / "tarrydex-owner-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path mine = fs::path(tmpl) / "usr*bin?dpkg-query";
  std::ofstream(mine) << "x";
  auto none = dpkg_package_of(mine);
  ASSERT_TRUE(none) << none.error().report();
  EXPECT_EQ(*none, std::nullopt);
  fs::remove_all(tmpl);
}

}  // namespace
}  // namespace tarrydex::update
