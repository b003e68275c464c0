// The program with the self-update's fault points armed from the
// environment, for the whole-process tests of the replacement; built for the
// tests only and never installed. The shipped program never reads this
// variable.
//
// TARRYDEX_FAULT="kill:STEP" ends the process with SIGKILL when STEP is reached;
// TARRYDEX_FAULT="stop:STEP" stops it there (SIGSTOP), the first time only,
// until it is continued;
// TARRYDEX_FAULT="fail:STEP" makes STEP fail as a full disk would (ENOSPC).
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/program_main.hpp"
#include "core/fault_points.hpp"

namespace {

class EnvironmentFaults final : public tarrydex::FaultPoints {
 public:
  explicit EnvironmentFaults(const char* spec) {
    if (spec == nullptr) return;
    const std::string_view s(spec);
    const auto colon = s.find(':');
    if (colon == std::string_view::npos) return;
    action_ = s.substr(0, colon);
    step_ = s.substr(colon + 1);
  }

  void reached(std::string_view step) override {
    if (step != step_) return;
    if (action_ == "kill") std::raise(SIGKILL);
    // A step reached again (each piece written is "mid-write") stops only once.
    if (action_ == "stop" && !stopped_) {
      stopped_ = true;
      std::raise(SIGSTOP);
    }
  }

  int injected_error(std::string_view step) override {
    return action_ == "fail" && step == step_ ? ENOSPC : 0;
  }

 private:
  std::string action_;
  std::string step_;
  bool stopped_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  EnvironmentFaults faults(std::getenv("TARRYDEX_FAULT"));
  return tarrydex::app::program_main(argc, argv, {.faults = &faults});
}
