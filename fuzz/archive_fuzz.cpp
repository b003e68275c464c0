// Feeds arbitrary bytes to the release archive reader and the release binary
// checks behind it: a downloaded body is data from the network, whatever its
// digest says.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "update/archive.hpp"
#include "update/release_binary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto member =
      tarrydex::update::ExecutableMember::find(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!member) return 0;
  if (!tarrydex::update::check_announced_size(member->announced_size())) return 0;
  // Content is discarded as it comes, the way the installer streams it away.
  (void)tarrydex::update::copy_release_binary([&member](std::span<char> buf) { return member->read(buf); },
                                              [](std::string_view) { return tarrydex::Status{}; });
  return 0;
}
