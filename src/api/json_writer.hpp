// The program's one JSON writer: compact (as the cache stores ideas) or
// pretty, two blanks per level (as the commands print JSON), byte for byte
// the same whoever writes. The caller gives the structure; the writer puts
// the commas, line ends and indentation.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarrydex::json {

class Writer {
 public:
  // Appends to `out`; `depth` is the level the first value stands at.
  Writer(std::string& out, bool pretty, int depth = 0) : out_(out), pretty_(pretty), depth_(depth) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  // The name of the object member whose value comes next.
  Writer& key(std::string_view name);
  Writer& null();
  Writer& text(std::string_view value);
  Writer& integer(std::int64_t value);
  Writer& boolean(bool value);
  // A value written already, as compact JSON, put in as it is.
  Writer& raw(std::string_view json);

 private:
  // Before a value: inside an array, the separator and line of an element.
  void element();
  void newline();
  Writer& open(char c);
  Writer& close(char c);

  struct Level {
    bool array = false;
    bool empty = true;
  };
  // Nesting deeper than the program's records go is a caller's mistake.
  static constexpr std::size_t kMostLevels = 16;
  Level& top() { return levels_[count_ - 1]; }
  std::string& out_;
  bool pretty_;
  int depth_;
  // A fixed stack: a writer per cached idea allocates nothing of its own.
  std::array<Level, kMostLevels> levels_{};
  std::size_t count_ = 0;
};

}  // namespace tarrydex::json
