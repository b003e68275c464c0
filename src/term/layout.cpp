/*
 * Turns constraints into lengths and then into rects along one axis. solve_lengths works on
 * numbers alone: it gives each region a base size, then hands out a surplus or takes back a
 * shortfall. Layout::split lays those sizes end to end inside the area. Sums are kept in 32 bits
 * so that adding 16-bit lengths does not wrap at 65535.
 */
#include "term/layout.hpp"

#include <algorithm>

namespace tarrydex::term {

std::vector<std::uint16_t> solve_lengths(std::uint16_t total, const std::vector<Constraint>& constraints,
                                         std::uint16_t spacing) {
  const std::size_t n = constraints.size();
  std::vector<std::uint32_t> size(n, 0);
  if (n == 0) return {};
  for (std::size_t i = 0; i < n; ++i) {
    const Constraint& c = constraints[i];
    size[i] = c.kind == Constraint::Kind::Percentage
                  ? std::uint32_t{total} * std::min<std::uint16_t>(c.value, 100) / 100
                  : c.value;
  }
  // The early return for an empty list keeps n - 1 from wrapping here.
  std::uint32_t gaps = std::uint32_t{spacing} * static_cast<std::uint32_t>(n - 1);
  std::uint32_t avail = total > gaps ? total - gaps : 0;
  std::uint32_t used = 0;
  for (auto s : size) used += s;

  if (used < avail) {
    std::uint32_t mins = 0;
    for (const auto& c : constraints) mins += c.kind == Constraint::Kind::Min;
    if (mins > 0) {
      std::uint32_t extra = avail - used;
      // With 11 spare cells and three Min regions, share is 3 and rest is 2, so they grow by 4, 4
      // and 3.
      std::uint32_t share = extra / mins;
      std::uint32_t rest = extra % mins;
      for (std::size_t i = 0; i < n; ++i) {
        if (constraints[i].kind != Constraint::Kind::Min) continue;
        size[i] += share + (rest > 0 ? 1 : 0);
        if (rest > 0) --rest;
      }
    }
  } else if (used > avail) {
    std::uint32_t missing = used - avail;
    for (auto kind : {Constraint::Kind::Min, Constraint::Kind::Percentage, Constraint::Kind::Length}) {
      // For a total of 10 with Length 8, Min 5 and spacing 1, avail is 9 and missing is 4: Min
      // drops to 1 and Length keeps 8.
      for (std::size_t i = n; i-- > 0 && missing > 0;) {
        if (constraints[i].kind != kind) continue;
        std::uint32_t take = std::min(size[i], missing);
        size[i] -= take;
        missing -= take;
      }
    }
  }
  return std::vector<std::uint16_t>(size.begin(), size.end());
}

std::vector<Rect> Layout::split(Rect area) const {
  const bool vertical = direction == Direction::Vertical;
  const std::uint16_t total = vertical ? area.height : area.width;
  std::vector<std::uint16_t> sizes = solve_lengths(total, constraints, spacing);
  std::vector<Rect> out;
  out.reserve(sizes.size());
  std::uint32_t pos = vertical ? area.y : area.x;
  const std::uint32_t end = pos + total;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // Spacing alone can push pos past the end; the clamp then gives an empty rect at the edge and
    // keeps end - start from wrapping.
    std::uint32_t start = std::min(pos, end);
    std::uint16_t len = static_cast<std::uint16_t>(std::min<std::uint32_t>(sizes[i], end - start));
    if (vertical) {
      out.push_back(Rect{area.x, static_cast<std::uint16_t>(start), area.width, len});
    } else {
      out.push_back(Rect{static_cast<std::uint16_t>(start), area.y, len, area.height});
    }
    pos = start + len + spacing;
  }
  return out;
}

}  // namespace tarrydex::term
