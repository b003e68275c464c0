// The four orders an idea list can be shown in, and their names as the
// command line takes them and the application shows them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tarrydex::domain {

enum class SortOrder { Smart, Priority, Newest, Oldest };

// In declaration order, which is also the order `next` cycles through.
inline constexpr std::array<std::string_view, 4> kSortOrderNames = {"smart", "priority", "newest", "oldest"};

// "smart", "priority", "newest", "oldest".
std::string_view sort_order_name(SortOrder order);
// The exact, case-sensitive name; no aliases.
std::optional<SortOrder> parse_sort_order(std::string_view name);
// "SMART", "PRIORITY", ... as the application's status line names the order.
std::string sort_order_caps(SortOrder order);
// smart → priority → newest → oldest → smart.
SortOrder next_sort_order(SortOrder order);

}  // namespace tarrydex::domain
