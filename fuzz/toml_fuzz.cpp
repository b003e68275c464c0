// The configuration loader reads a file the user (or anything that can write
// to their configuration directory) controls: any bytes must give a Config or
// an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/config.hpp"
#include "core/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The loader rejects invalid UTF-8 before parsing; fuzz what reaches the parser.
  if (!tarrydex::text::is_valid_utf8(text)) return 0;
  auto config = tarrydex::app::parse_config_toml(text, "config.toml");
  if (config) {
    // The file's URL goes on to the cleartext check, which reads its host.
    volatile std::size_t n = config->api_url.size() + tarrydex::app::https_warning(config->api_url).size();
    (void)n;
  } else {
    volatile std::size_t n = config.error().message().size();
    (void)n;
  }
  return 0;
}
