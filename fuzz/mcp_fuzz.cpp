// The agent server reads whatever its client writes: any bytes, cut into
// lines at any place, must give messages, refusals or argument errors, never
// a crash. The first byte chooses where the input is cut.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mcp/line_reader.hpp"
#include "mcp/protocol.hpp"
#include "mcp/tools.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  tarrydex::mcp::LineReader reader(4096);
  static constexpr std::array<std::string_view, 4> kTools = {"list_ideas", "search_ideas", "show_idea",
                                                             "set_idea_state"};
  const auto take = [&] {
    while (auto line = reader.next()) {
      if (line->overlong) continue;
      auto message = tarrydex::mcp::read_message(line->text);
      if (!std::holds_alternative<tarrydex::mcp::Message>(message)) continue;
      for (std::string_view tool : kTools) {
        auto call = tarrydex::mcp::read_tool_call(tool, line->text);
        volatile bool ok = call.ok();
        (void)ok;
      }
    }
  };
  for (std::size_t at = 0; at < input.size(); at += piece) {
    reader.feed(input.substr(at, piece));
    take();
  }
  reader.finish();
  take();
  return 0;
}
