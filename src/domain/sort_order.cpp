/*
 * Uses an order's enum value as its index into kSortOrderNames, so the enum and the array must
 * change together.
 */
#include "domain/sort_order.hpp"

#include <cstddef>

namespace tarrydex::domain {

std::string_view sort_order_name(SortOrder order) { return kSortOrderNames[static_cast<std::size_t>(order)]; }

std::optional<SortOrder> parse_sort_order(std::string_view name) {
  for (std::size_t i = 0; i < kSortOrderNames.size(); ++i) {
    if (kSortOrderNames[i] == name) return static_cast<SortOrder>(i);
  }
  return std::nullopt;
}

std::string sort_order_caps(SortOrder order) {
  std::string caps(sort_order_name(order));
  // Holds only for names made of lowercase ASCII letters.
  for (char& c : caps) c = static_cast<char>(c - 'a' + 'A');
  return caps;
}

SortOrder next_sort_order(SortOrder order) {
  // Oldest is 3, and (3 + 1) % 4 leads back to 0, Smart.
  return static_cast<SortOrder>((static_cast<std::size_t>(order) + 1) % kSortOrderNames.size());
}

}  // namespace tarrydex::domain
