// Runs a program as a child process with a given environment and standard
// input, and collects its standard output, standard error and exit status.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarrydex::testing {

struct ProcessResult {
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;   // the signal that ended it, if any
  bool timed_out = false;
  // The child's peak resident memory.
  long max_rss_bytes = 0;
  std::string out;
  std::string err;
};

using Environment = std::map<std::string, std::string>;

ProcessResult run_process(const std::vector<std::string>& argv, const Environment& env,
                          const std::string& stdin_data = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(60),
                          const std::optional<std::string>& cwd = std::nullopt);

// The current process's environment as a map.
Environment current_environment();

// Runs `body` in a forked child of this process (to change what only a
// whole process can: its user, its environment) and returns the text that
// `body` returned there.
std::string in_child(const std::function<std::string()>& body);

// The argument and environment arrays execve wants, built before fork so
// the child only has to call async-signal-safe functions.
class ExecArgs {
 public:
  ExecArgs(const std::vector<std::string>& argv, const Environment& env);
  ExecArgs(const ExecArgs&) = delete;
  ExecArgs& operator=(const ExecArgs&) = delete;
  char* const* argv() const { return argp_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> env_strings_;
  std::vector<char*> argp_;
  std::vector<char*> envp_;
};

}  // namespace tarrydex::testing
