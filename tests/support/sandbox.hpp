// A throwaway user for whole-process tests: its own HOME, configuration and
// cache homes, no session bus, no colour variables, and the built program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace tarrydex::testing {

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path config_dir() const { return root_ / "config" / "tarrydex-cli"; }
  std::filesystem::path cache_dir() const { return root_ / "cache" / "tarrydex-cli"; }

  // The environment every run gets; tests add or remove variables.
  Environment env;

  // Runs the built tarrydex with the given arguments.
  ProcessResult run(const std::vector<std::string>& args, const std::string& stdin_data = {},
                    std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

  void write_file(const std::filesystem::path& path, const std::string& content) const;
  static std::string read_file(const std::filesystem::path& path);

 private:
  std::filesystem::path root_;
};

}  // namespace tarrydex::testing
