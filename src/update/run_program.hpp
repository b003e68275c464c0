// Runs another program the way the updater needs to: from a fixed argument
// list and an environment given whole (never through a shell, never with
// the caller's environment), with nothing on standard input, its output
// kept within a bound, and a time limit after which it and everything it
// started are killed.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tarrydex::update {

struct ProgramRun {
  // How it ended: an exit status, or the signal that ended it; neither when
  // the time limit ended it.
  std::optional<int> exit_status;
  std::optional<int> signal;
  bool timed_out = false;
  // What it wrote, each cut at the bound given; `*_cut` says it wrote more.
  std::string out;
  std::string err;
  bool out_cut = false;
  bool err_cut = false;
};

// Runs the file at `path` as it is (no search of PATH) with `argv`, whose
// first entry is the name the program is given (a program may name itself
// by it); `env` holds "NAME=value" entries. An error means it could not be
// started (the system's message); anything it did once started is in the
// result.
Result<ProgramRun> run_program(const std::string& path, const std::vector<std::string>& argv,
                               const std::vector<std::string>& env, std::chrono::milliseconds limit,
                               std::size_t max_output = 64 * 1024);

}  // namespace tarrydex::update
