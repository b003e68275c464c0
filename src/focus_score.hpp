// The focus score (0..100) that ranks ideas for the `smart` order, and the
// four sort orders. Pure functions; the variants taking `now` let callers
// and tests fix the clock (today is the UTC date of `now`).
#pragma once

#include <chrono>
#include <vector>

#include "api/models.hpp"
#include "cli_args.hpp"

namespace tarrydex {

unsigned calculate_focus_score(const Idea& idea, std::chrono::system_clock::time_point now);
unsigned calculate_focus_score(const Idea& idea);

// Sorts in place. Ideas that compare equal come out in no defined order.
void sort_ideas(std::vector<Idea>& ideas, SortOrder order, std::chrono::system_clock::time_point now);
void sort_ideas(std::vector<Idea>& ideas, SortOrder order);

// 0 for "high", 1 "medium", 2 "low", 3 anything else or none (exact match).
int priority_rank(const Idea& idea);

}  // namespace tarrydex
