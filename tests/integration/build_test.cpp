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
    // CMake wraps long messages; compare without the line breaks.
    std::string said;
    for (char ch : r.out + r.err) said += ch == '\n' ? ' ' : ch;
    std::string flat;
    for (std::size_t i = 0; i < said.size(); ++i) {
      if (said[i] == ' ' && !flat.empty() && flat.back() == ' ') continue;
      flat += said[i];
    }
    EXPECT_NE(flat.find(c.message), std::string::npos) << c.hidden << "\n" << r.err;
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

}  // namespace
}  // namespace tarrydex::testing
