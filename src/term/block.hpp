// A block: a style over an area and borders drawn with single lines. Widgets
// that take a block draw it first and then render inside `inner(area)`.
#pragma once

#include <cstdint>
#include <optional>

#include "term/buffer.hpp"
#include "term/style.hpp"

namespace tarrydex::term {

enum class Borders : std::uint8_t { None = 0, Top = 1, Bottom = 2, Left = 4, Right = 8, All = 15 };
constexpr Borders operator|(Borders a, Borders b) {
  return static_cast<Borders>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool has(Borders set, Borders b) {
  return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(b)) != 0;
}

struct Block {
  Borders borders = Borders::None;
  Style border_style;
  Style style;  // layered over the whole area before the borders

  static Block bottom_border(Style s = {}) { return Block{Borders::Bottom, s, {}}; }

  // The area left for the content once the borders are taken away.
  Rect inner(Rect area) const;
  void render(Rect area, Buffer& buf) const;
};

// What every widget does first: keeps to the buffer, draws its block if it
// has one, and lays its own style over what is left, which it returns.
Rect render_frame(const std::optional<Block>& block, Style style, Rect area, Buffer& buf);

}  // namespace tarrydex::term
