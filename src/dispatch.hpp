// Runs the one command of a run in its context, or the full-screen
// application when no command was named. Nothing here prints an error; the
// caller reports what comes back.
#pragma once

#include <optional>

#include "context/context.hpp"
#include "core/result.hpp"
#include "registry.hpp"

namespace tarrydex {

Status dispatch(const std::optional<Commands>& command, Context& ctx);

}  // namespace tarrydex
