// Feeds arbitrary bytes to the release archive reader: a downloaded body is
// data from the network, whatever its digest says.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto result = tarrydex::update::extract_executable(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (result) {
    volatile std::size_t n = result.value().size();
    (void)n;
  }
  return 0;
}
