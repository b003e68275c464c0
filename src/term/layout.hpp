// Splits a rect into consecutive regions along one direction, by constraints
// taken in order: a fixed length, a minimum, or a percentage of the area.
//
// How the space is shared:
//  - Each region first gets its base size: Length(n) and Min(n) get n,
//    Percentage(p) gets floor(total * p / 100) where `total` is the whole
//    length of the area along the direction (spacing included).
//  - Leftover space goes to the Min regions, shared equally, the earlier ones
//    taking one more when it does not divide evenly. Without a Min region the
//    leftover stays unused after the last region.
//  - Missing space (the bases plus spacing exceed the area) is taken back
//    first from the Min regions (down to zero, the last region first), then
//    from the Percentage regions, then from the Length regions, each time
//    from the last region backwards, so the first regions keep their size.
//  - `spacing` columns or lines are left between neighbours (never before
//    the first or after the last); there is no margin.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "term/buffer.hpp"

namespace tarrydex::term {

struct Constraint {
  enum class Kind : std::uint8_t { Length, Min, Percentage };
  Kind kind;
  std::uint16_t value;

  static constexpr Constraint length(std::uint16_t n) { return {Kind::Length, n}; }
  static constexpr Constraint min(std::uint16_t n) { return {Kind::Min, n}; }
  static constexpr Constraint percentage(std::uint16_t p) { return {Kind::Percentage, p}; }
  constexpr bool operator==(const Constraint&) const = default;
};

enum class Direction : std::uint8_t { Vertical, Horizontal };

// The sizes alone, for a total length (see the rules above).
std::vector<std::uint16_t> solve_lengths(std::uint16_t total, const std::vector<Constraint>& constraints,
                                         std::uint16_t spacing = 0);

struct Layout {
  Direction direction = Direction::Vertical;
  std::vector<Constraint> constraints;
  std::uint16_t spacing = 0;

  static Layout vertical(std::initializer_list<Constraint> c) { return {Direction::Vertical, c, 0}; }
  static Layout horizontal(std::initializer_list<Constraint> c) { return {Direction::Horizontal, c, 0}; }

  // One rect per constraint, in order, covering `area` across the direction.
  std::vector<Rect> split(Rect area) const;
};

}  // namespace tarrydex::term
