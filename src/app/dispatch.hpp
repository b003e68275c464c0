// Runs the one command of a run in its context. Nothing here prints an
// error; the caller reports what comes back.
#pragma once

#include "app/registry.hpp"
#include "context/context.hpp"
#include "core/result.hpp"

namespace tarrydex::app {

Status dispatch(const Commands& command, Context& ctx);

}  // namespace tarrydex::app
