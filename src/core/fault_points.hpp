// Named places in the program's riskiest steps (replacing its own
// executable) where a test can make a step fail as a full disk would, or end
// the process as a power cut would, and then look at what is left behind.
// This base does nothing; the shipped program passes none at all, and only
// the test build of the program installs one that acts.
#pragma once

#include <string_view>

namespace tarrydex {

class FaultPoints {
 public:
  virtual ~FaultPoints() = default;

  // The operation has reached `step`; an override may end the process here.
  virtual void reached(std::string_view step) { (void)step; }

  // Asked just before `step`'s system call: a non-zero errno value makes
  // the step fail with that error instead of running.
  virtual int injected_error(std::string_view step) {
    (void)step;
    return 0;
  }
};

}  // namespace tarrydex
