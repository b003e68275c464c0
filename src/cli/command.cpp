#include "cli/command.hpp"

#include <charconv>

namespace tarrydex::cli {

std::optional<std::size_t> parse_count(std::string_view text) {
  // For an unsigned type from_chars takes no sign and no blank; a text that
  // only begins with a number is refused by the end check.
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace tarrydex::cli
