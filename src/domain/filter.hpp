// Which ideas a listing keeps, by what the command line's filters name:
// their state, priority, due date and creation date. Every filter given
// must hold; none given keeps every idea.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/models.hpp"

namespace tarrydex::domain {

// The values the state and priority filters take, as they are typed.
inline constexpr std::array<std::string_view, 2> kStateNames = {"open", "done"};
inline constexpr std::array<std::string_view, 4> kPriorityNames = {"high", "medium", "low", "none"};

// How many ideas a listing shows unless told otherwise.
inline constexpr std::size_t kDefaultLimit = 20;

// A calendar date as the filters take it: "YYYY-MM-DD", a real day. None for
// any other text (a time after it, a 13th month, 30 February).
std::optional<std::string> parse_date(std::string_view text);

struct IdeaFilter {
  enum class State { Open, Done };
  std::optional<State> state;
  // The priorities kept, as the service spells them ("high"); "none" keeps
  // the ideas without one. Empty: any priority.
  std::vector<std::string> priorities;
  // Kept when due before this date (an idea without a due date is not).
  std::optional<std::string> due_before;
  // Open and due before today.
  bool overdue = false;
  // Created on or after this date.
  std::optional<std::string> since;

  bool any() const { return state || !priorities.empty() || due_before || overdue || since; }
  // `today` is the date (UTC) that --overdue compares with.
  bool keeps(const Idea& idea, std::string_view today) const;
};

// Today's date in UTC at `now`, "YYYY-MM-DD".
std::string utc_date(std::chrono::system_clock::time_point now);

}  // namespace tarrydex::domain
