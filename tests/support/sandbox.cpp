/*
 * Builds a private directory tree with a matching environment and runs the built program against
 * them. The constructor creates the tree and fills env, and run() passes env on as it stands at
 * the time of the call, so a change a test makes between two runs applies to the second. The
 * destructor removes the tree along with whatever the runs left in it.
 */
#include "support/sandbox.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarrydex::testing {

Sandbox::Sandbox() {
  // mkdtemp replaces the six X's in place, so the template must be a writable string; afterwards
  // it holds the directory's real name.
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarrydex-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  // Only home and runtime are created here; the configuration and cache homes are named in env but
  // start out absent.
  std::filesystem::create_directories(home());
  std::filesystem::create_directories(root_ / "runtime");
  const char* path = std::getenv("PATH");
  env = {
      {"HOME", home().string()},
      {"XDG_CONFIG_HOME", (root_ / "config").string()},
      {"XDG_CACHE_HOME", (root_ / "cache").string()},
      // An empty runtime directory: no session bus socket to find.
      {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
      {"PATH", path != nullptr ? path : "/usr/bin:/bin"},
      {"LANG", "C.UTF-8"},
      {"TERM", "dumb"},
      {"TARRYDEX_API_URL", "http://localhost:9/api"},
  };
  // Keep the sanitizer settings of the test run for the child.
  for (const char* var : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    // A variable that is unset in the test run stays unset for the child instead of becoming
    // empty.
    if (const char* v = std::getenv(var)) env[var] = v;
  }
}

Sandbox::~Sandbox() {
  std::error_code ec;
  // Removal needs owner access to the root to list and unlink its entries. The error code keeps a
  // failure from throwing out of the destructor.
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(root_, ec);
}

ProcessResult Sandbox::run(const std::vector<std::string>& args, const std::string& stdin_data,
                           std::chrono::milliseconds timeout) const {
  std::vector<std::string> argv{TARRYDEX_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, env, stdin_data, timeout);
}

void Sandbox::write_file(const std::filesystem::path& path, const std::string& content) const {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
}

std::string Sandbox::read_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace tarrydex::testing
