// The whole program as a function: parse, load the setting, build the real
// context, run exactly one command body, report its error and choose the
// exit status (0, 1, or 2 for usage). The shipped executable calls it with
// no hooks; a test build of the program installs its own.
#pragma once

#include "core/fault_points.hpp"

namespace tarrydex::app {

struct ProgramHooks {
  // Handed to the self-update's replacement steps; none when null.
  FaultPoints* faults = nullptr;
};

int program_main(int argc, char** argv, const ProgramHooks& hooks = {});

}  // namespace tarrydex::app
