// What a command or the full-screen application is given to work with:
// where its output goes, where the token lives, how it reaches the service,
// which directories and which clock it uses. `main` builds the real one;
// tests build one with a fake transport, captured streams and temporary
// directories, and run a command in-process.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "auth/prompt.hpp"
#include "auth/token_store.hpp"
#include "cache/cache.hpp"
#include "core/api_url_source.hpp"
#include "core/dirs.hpp"
#include "core/fault_points.hpp"
#include "core/output.hpp"
#include "net/transport.hpp"

// The one folder whose names stay in the top namespace: a Context is what
// the program hands every command, the application and the update, and the
// folder holds nothing else, so `context::Context` would only stutter.
namespace tarrydex {

struct Clock {
  // The wall clock (UTC): ages, due dates, the focus score.
  std::function<std::chrono::system_clock::time_point()> now;
  // For intervals only (the application's retry guard).
  std::function<std::chrono::steady_clock::time_point()> monotonic;

  static Clock system();
};

struct Context {
  Output& out;
  auth::TokenStore& tokens;
  auth::Prompter& prompter;
  net::Transport& transport;
  // The configured base URL of the service.
  std::string base_url;
  Dirs dirs;
  Clock clock = Clock::system();
  // Standard input, for what a script pipes in (`login --with-token`).
  std::FILE* in = stdin;
  // Test-only fault points of the self-update; null in the shipped program.
  FaultPoints* faults = nullptr;
  // Which setting gave `base_url`.
  ApiUrlSource api_url_source = ApiUrlSource::Default;
  // Whether the application asks the terminal to report the mouse (off with
  // NO_MOUSE in the environment or `mouse = false` in config.toml).
  bool mouse = true;
  // TARRYDEX_DEBUG=api: where the lines about the token store and the cache
  // go (the requests' come from the transport); empty when off.
  std::function<void(std::string_view line)> debug{};

  // The idea cache under `dirs.cache`, or none when it cannot be opened:
  // the cache is a convenience, and its failure is never shown. Its
  // warnings go to `out`'s standard error.
  std::optional<cache::Cache> open_cache() const;
};

}  // namespace tarrydex
