// The program's one setting, the API base URL: from TARRYDEX_API_URL, else
// config.toml in the configuration directory, else the built-in default.
#pragma once

#include <string>

#include "core/api_url_source.hpp"
#include "core/result.hpp"

namespace tarrydex::app {

struct Config {
  std::string api_url;
  ApiUrlSource source = ApiUrlSource::Default;
  // `mouse = false` in config.toml: the application leaves the mouse to the
  // terminal (for selecting text).
  bool mouse = true;

  // Loads the setting once per run. Prints the cleartext warning to standard
  // error when a configured URL is not HTTPS (nor plain HTTP to localhost).
  static Result<Config> load();
};

// The text of that warning for a URL, or empty when none is due: for an
// "https://" URL, or an "http://" one whose parsed host is `localhost`.
std::string https_warning(const std::string& api_url);

// Parses the text of config.toml; errors name the position and the key
// (`api_url`, and `mouse`, which is optional).
Result<Config> parse_config_toml(const std::string& text, const std::string& source_path);

}  // namespace tarrydex::app
