#include "app/dispatch.hpp"

namespace tarrydex {

Status dispatch(const Commands& command, Context& ctx) { return Registry::run(command, ctx); }

}  // namespace tarrydex
