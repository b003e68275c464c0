/*
 * Chooses between run_tui and Registry::run and returns their Status unchanged.
 */
#include "dispatch.hpp"

namespace tarrydex {

Status dispatch(const std::optional<Commands>& command, Context& ctx) {
  if (!command) return run_tui({}, ctx);
  return Registry::run(*command, ctx);
}

}  // namespace tarrydex
