// The service's HTTP routes under /api (account, ideas, releases) and, when
// asked for, the /__test__ control routes that let tests script answers.
#pragma once

#include <httplib.h>

#include <optional>
#include <string>

#include "store.hpp"

namespace tarrydex::service {

struct Options {
  std::optional<std::string> releases_dir;
  bool test_control = false;
};

// Registers every route on `server`. The returned object holds the state the
// routes share (overrides, request log, throttle) and must outlive serving.
class Routes {
 public:
  Routes(httplib::Server& server, Store& store, Options options);
  ~Routes();
  Routes(const Routes&) = delete;
  Routes& operator=(const Routes&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tarrydex::service
