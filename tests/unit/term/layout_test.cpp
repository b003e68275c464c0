/*
 * Checks how a total length is shared out among constraints and how the resulting lengths become
 * rectangles. The first test runs a table through solve_lengths(); the second goes through
 * Layout::split(), which adds the origin of the area and the gaps.
 */
#include "term/layout.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tarrydex::term {
namespace {

using C = Constraint;

// One call of solve_lengths(): n regions have n - 1 gaps of `spacing` between them, and these come
// out of `total` too.
struct SplitCase {
  const char* name;
  std::vector<Constraint> constraints;
  std::uint16_t total;
  std::uint16_t spacing;
  std::vector<std::uint16_t> expected;
};

TEST(Layout, SolvesTheConstraintSetsOfTheViews) {
  const std::vector<C> list_online = {C::length(9), C::min(5), C::length(1)};
  const std::vector<C> list_offline = {C::length(12), C::min(5), C::length(1)};
  const std::vector<C> detail = {C::length(3), C::min(5), C::length(1)};
  // At width 80 the percentage asks for 40, but the fixed columns (44) and four gaps leave 32. At
  // 40 it is down to 0 and the last column still gives up 8, leaving 4.
  const std::vector<C> list_columns = {C::length(10), C::percentage(50), C::length(10), C::length(12),
                                       C::length(12)};
  const std::vector<C> search_columns = {C::length(10), C::percentage(70), C::length(10)};
  // Where two minimums share the leftover, the odd cell goes to the first: 9 - 1 - 2 - 1 leaves 5,
  // split 3 and 2, hence 4, 2, 3.
  const SplitCase cases[] = {
      {"list 24 rows", list_online, 24, 0, {9, 14, 1}},
      {"list 60 rows", list_online, 60, 0, {9, 50, 1}},
      {"list offline 24", list_offline, 24, 0, {12, 11, 1}},
      {"list exactly fits", list_online, 15, 0, {9, 5, 1}},
      // Too small: the minimum gives way first, then the last fixed region.
      {"list 12 rows", list_online, 12, 0, {9, 2, 1}},
      {"list 10 rows", list_online, 10, 0, {9, 0, 1}},
      {"list 9 rows", list_online, 9, 0, {9, 0, 0}},
      {"list 5 rows", list_online, 5, 0, {5, 0, 0}},
      {"detail 24", detail, 24, 0, {3, 20, 1}},
      {"detail 6", detail, 6, 0, {3, 2, 1}},
      // Columns: percentages of the whole width, leftover stays at the right.
      {"list columns 200", list_columns, 200, 1, {10, 100, 10, 12, 12}},
      {"list columns 80", list_columns, 80, 1, {10, 32, 10, 12, 12}},
      {"list columns 99 rounds down", list_columns, 99, 1, {10, 49, 10, 12, 12}},
      // 60 columns: 10+30+10+12+12+4 gaps = 78; percentage shrinks first, then the last lengths.
      {"list columns 60", list_columns, 60, 1, {10, 12, 10, 12, 12}},
      {"list columns 40", list_columns, 40, 1, {10, 0, 10, 12, 4}},
      {"search columns 120", search_columns, 120, 1, {10, 84, 10}},
      {"search columns 30", search_columns, 30, 1, {10, 8, 10}},
      {"two mins share leftover", {C::min(1), C::length(2), C::min(1)}, 9, 0, {4, 2, 3}},
      {"empty area", list_online, 0, 0, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(solve_lengths(c.total, c.constraints, c.spacing), c.expected) << c.name;
  }
}

TEST(Layout, SplitPlacesRegionsEdgeToEdge) {
  Rect area{2, 3, 80, 24};
  // Each region starts where the one before ends: 3, 3 + 9 = 12, 12 + 14 = 26, and the last ends
  // at 27, the bottom of the area.
  auto rows = Layout::vertical({C::length(9), C::min(5), C::length(1)}).split(area);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (Rect{2, 3, 80, 9}));
  EXPECT_EQ(rows[1], (Rect{2, 12, 80, 14}));
  EXPECT_EQ(rows[2], (Rect{2, 26, 80, 1}));

  // With gaps, starts move on by length plus one: 0, 0 + 10 + 1 = 11, 11 + 18 + 1 = 30.
  Layout cols{Direction::Horizontal, {C::length(10), C::percentage(50), C::length(10)}, 1};
  auto parts = cols.split(Rect{0, 5, 40, 2});
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], (Rect{0, 5, 10, 2}));
  EXPECT_EQ(parts[1], (Rect{11, 5, 18, 2}));  // 20 wanted, 2 given back to fit 40
  EXPECT_EQ(parts[2], (Rect{30, 5, 10, 2}));
}

}  // namespace
}  // namespace tarrydex::term
