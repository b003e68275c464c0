// The build fails loudly: a configure that cannot find a required package
// stops and names the Debian package that provides it.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/process.hpp"
#include "support/sandbox.hpp"

namespace tarrydex::testing {
namespace {

namespace fs = std::filesystem;

// The system's pkg-config files, all but `hidden`.
fs::path pkg_config_dir_without(const fs::path& root, const std::string& hidden) {
  const fs::path dir = root / "pkgconfig";
  fs::create_directories(dir);
  for (const char* system_dir :
       {"/usr/lib/x86_64-linux-gnu/pkgconfig", "/usr/share/pkgconfig", "/usr/lib/pkgconfig"}) {
    if (!fs::exists(system_dir)) continue;
    for (const auto& e : fs::directory_iterator(system_dir)) {
      if (e.path().filename() == hidden || !e.is_regular_file()) continue;
      fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::skip_existing);
    }
  }
  return dir;
}

// CMake wraps long messages; compare without the line breaks.
std::string flattened(const std::string& text) {
  std::string flat;
  for (char ch : text) {
    if (ch == '\n') ch = ' ';
    if (ch == ' ' && !flat.empty() && flat.back() == ' ') continue;
    flat += ch;
  }
  return flat;
}

TEST(Configure, AMissingPackageIsNamedWithItsDebianPackage) {
  struct Case {
    std::string hidden;   // what is taken away
    std::string message;  // what the configure says
  };
  const Case cases[] = {
      {"libarchive.pc", "libarchive not found: install the Debian package libarchive-dev"},
      {"vterm.pc", "vterm not found: install the Debian package libvterm-dev"},
  };
  for (const auto& c : cases) {
    Sandbox sb;
    Environment env = current_environment();
    env["PKG_CONFIG_LIBDIR"] = pkg_config_dir_without(sb.root(), c.hidden).string();
    auto r = run_process({"/usr/bin/env", "cmake", "-S", TARRYDEX_SOURCE_DIR, "-B",
                          (sb.root() / "build").string(), "-G", "Ninja"},
                         env, "", std::chrono::seconds(120));
    EXPECT_NE(r.status, 0) << c.hidden;
    EXPECT_NE(flattened(r.out + r.err).find(c.message), std::string::npos) << c.hidden << "\n" << r.err;
  }
  // A CMake package found by its own configuration file.
  Sandbox sb;
  auto r =
      run_process({"/usr/bin/env", "cmake", "-S", TARRYDEX_SOURCE_DIR, "-B", (sb.root() / "build").string(),
                   "-G", "Ninja", "-DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON"},
                  current_environment(), "", std::chrono::seconds(120));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("CLI11 not found: install the Debian package libcli11-dev"), std::string::npos)
      << r.err;
}

// The built-in roots come only from Mozilla's list, one file per root; with
// no such folder the build stops instead of falling back to another store.
TEST(Configure, MissingPublicRootsStopTheConfigure) {
  Sandbox sb;
  fs::create_directories(sb.root() / "empty");
  for (const fs::path& folder : {sb.root() / "no-such-folder", sb.root() / "empty"}) {
    auto r =
        run_process({"/usr/bin/env", "cmake", "-S", TARRYDEX_SOURCE_DIR, "-B", (sb.root() / "build").string(),
                     "-G", "Ninja", "-DTARRYDEX_CA_DIR=" + folder.string()},
                    current_environment(), "", std::chrono::seconds(120));
    EXPECT_NE(r.status, 0) << folder;
    const std::string said = flattened(r.err);
    EXPECT_NE(said.find("the public root certificates were not found: " + folder.string() +
                        " (Mozilla's list, one file per certificate) is missing or empty. Install the Debian "
                        "package ca-certificates"),
              std::string::npos)
        << r.err;
  }
}

}  // namespace
}  // namespace tarrydex::testing
