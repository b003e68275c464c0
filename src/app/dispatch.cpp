/*
 * Hands the parsed command to the registry and returns its status.
 */
#include "app/dispatch.hpp"

namespace tarrydex::app {

Status dispatch(const Commands& command, Context& ctx) { return Registry::run(command, ctx); }

}  // namespace tarrydex::app
