// Where the run's API base URL came from, so that a user who reaches the
// wrong service can tell which setting to change.
#pragma once

namespace tarrydex {

enum class ApiUrlSource {
  Default,      // the build's default
  Environment,  // TARRYDEX_API_URL
  File,         // api_url in config.toml
};

}  // namespace tarrydex
