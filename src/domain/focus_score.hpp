// The focus score (0..100) that ranks ideas for the `smart` order, and the
// four sort orders. Pure functions; the variants taking `now` let callers
// and tests fix the clock (today is the UTC date of `now`).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "api/models.hpp"
#include "domain/sort_order.hpp"

namespace tarrydex::domain {

unsigned calculate_focus_score(const Idea& idea, std::chrono::system_clock::time_point now);
unsigned calculate_focus_score(const Idea& idea);

// Sorts in place. Ideas that compare equal keep their input order.
void sort_ideas(std::vector<Idea>& ideas, SortOrder order, std::chrono::system_clock::time_point now);
void sort_ideas(std::vector<Idea>& ideas, SortOrder order);

// The first `limit` ideas of a stream, in `order` (none: the order received),
// holding no more than `limit` of them at any time: a listing that shows 20
// of 10,000 ideas need not keep the other 9,980.
class TopIdeas {
 public:
  TopIdeas(std::optional<SortOrder> order, std::size_t limit, std::chrono::system_clock::time_point now);
  TopIdeas(std::optional<SortOrder> order, std::size_t limit);
  TopIdeas(TopIdeas&&) noexcept;
  TopIdeas& operator=(TopIdeas&&) noexcept;
  ~TopIdeas();

  void offer(Idea idea);
  // The kept ideas, first first; leaves this empty.
  std::vector<Idea> take();
  // Forgets everything offered so far, as if new.
  void clear();

  struct Entry;

 private:
  std::optional<SortOrder> order_;
  std::size_t limit_;
  std::chrono::system_clock::time_point now_;
  std::size_t seen_ = 0;
  std::vector<Entry> heap_;  // the last in order on top
};

// 0 for "high", 1 "medium", 2 "low", 3 anything else or none (exact match).
int priority_rank(const Idea& idea);

}  // namespace tarrydex::domain
