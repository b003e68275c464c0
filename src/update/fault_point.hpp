// Test-only fault points of the replacement. They exist only in a build with
// TARRYDEX_FAULT_INJECTION defined (the `tarrydex-faults` test program); the
// shipped program compiles them to nothing.
//
// TARRYDEX_FAULT="kill:STEP" raises SIGKILL when STEP is reached;
// TARRYDEX_FAULT="fail:STEP" makes STEP fail as a full disk would (ENOSPC).
#pragma once

#ifdef TARRYDEX_FAULT_INJECTION

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

namespace tarrydex::update::fault {

inline bool armed(std::string_view action, std::string_view step) {
  const char* spec = std::getenv("TARRYDEX_FAULT");
  if (spec == nullptr) return false;
  std::string_view s(spec);
  return s.size() == action.size() + 1 + step.size() && s.substr(0, action.size()) == action &&
         s[action.size()] == ':' && s.substr(action.size() + 1) == step;
}

inline void kill_point(std::string_view step) {
  if (armed("kill", step)) std::raise(SIGKILL);
}

inline bool fail_point(std::string_view step) {
  if (!armed("fail", step)) return false;
  errno = ENOSPC;
  return true;
}

}  // namespace tarrydex::update::fault

#define TARRYDEX_FAULT_KILL(step) ::tarrydex::update::fault::kill_point(step)
#define TARRYDEX_FAULT_FAIL(step) ::tarrydex::update::fault::fail_point(step)

#else

#define TARRYDEX_FAULT_KILL(step) ((void)0)
#define TARRYDEX_FAULT_FAIL(step) false

#endif
