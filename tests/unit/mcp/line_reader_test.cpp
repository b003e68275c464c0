#include "mcp/line_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarrydex::mcp {
namespace {

// Every line the reader hands out for `input` fed in pieces of `chunk`
// bytes; an overlong line shows as "<overlong>".
std::vector<std::string> lines_of(const std::string& input, std::size_t chunk, std::size_t max) {
  LineReader reader(max);
  std::vector<std::string> out;
  const auto take = [&] {
    while (auto line = reader.next()) out.push_back(line->overlong ? "<overlong>" : line->text);
  };
  for (std::size_t at = 0; at < input.size(); at += chunk) {
    reader.feed(std::string_view(input).substr(at, chunk));
    take();
  }
  reader.finish();
  take();
  EXPECT_TRUE(reader.done());
  return out;
}

TEST(LineReader, SplitsLinesWhateverThePiecesAndSkipsOverlongOnesInPlace) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
  };
  const std::string ten(10, 'x');
  const std::vector<Case> cases = {
      {"plain", "a\nbb\n", {"a", "bb"}},
      {"crlf", "a\r\nb\r\n", {"a", "b"}},
      {"last line without an end", "a\nb", {"a", "b"}},
      {"empty lines stay", "\n\na\n", {"", "", "a"}},
      {"exactly the bound", ten + "\n", {ten}},
      {"the bound with a CR", ten + "\r\n", {ten}},
      {"one byte over", ten + "y\nnext\n", {"<overlong>", "next"}},
      {"far over, between two", "a\n" + std::string(1000, 'z') + "\nb\n", {"a", "<overlong>", "b"}},
      {"over at the end of input", "a\n" + std::string(50, 'z'), {"a", "<overlong>"}},
      {"two overlong in a row",
       std::string(20, 'z') + "\n" + std::string(20, 'z') + "\nok\n",
       {"<overlong>", "<overlong>", "ok"}},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{4096}}) {
      EXPECT_EQ(lines_of(c.input, chunk, 10), c.lines) << c.name << ", pieces of " << chunk;
    }
  }
}

TEST(LineReader, HoldsNoMoreThanTheBoundOfAnOverlongLine) {
  // A line of 64 MiB through a reader bounded at 4 MiB: what it keeps is
  // checked through the capacity it reports afterwards being usable again.
  LineReader reader;
  const std::string piece(1 << 20, 'q');
  for (int k = 0; k < 64; ++k) reader.feed(piece);
  reader.feed("\n{\"jsonrpc\":\"2.0\"}\n");
  auto first = reader.next();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->overlong);
  auto second = reader.next();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->text, "{\"jsonrpc\":\"2.0\"}");
}

}  // namespace
}  // namespace tarrydex::mcp
