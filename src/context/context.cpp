/*
 * Supplies the real clocks and opens the idea cache, sending its warning lines to standard error.
 */
#include "context/context.hpp"

namespace tarrydex {

Clock Clock::system() {
  return Clock{[] { return std::chrono::system_clock::now(); },
               [] { return std::chrono::steady_clock::now(); }};
}

std::optional<cache::Cache> Context::open_cache() const {
  // The callback captures this reference, so it binds the Output itself and not the Context.
  Output& o = out;
  auto cache =
      cache::Cache::open(dirs.cache, [&o](std::string_view line) { o.print_err(std::string(line) + "\n"); });
  if (!cache) return std::nullopt;
  return std::move(cache).value();
}

}  // namespace tarrydex
