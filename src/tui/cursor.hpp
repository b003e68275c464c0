// A position among `n` rows that the movement keys change: the selected row
// of a list tab, the selected search result, the detail view's scroll.
//
// A position may lie past the end of its rows (the rows were replaced
// meanwhile): readers treat it as nothing selected, and a move that is
// given the row count brings it back within the rows.
#pragma once

#include <algorithm>
#include <cstddef>

namespace tarrydex::tui {

class Cursor {
 public:
  constexpr Cursor() = default;
  constexpr explicit Cursor(std::size_t at) : at_(at) {}

  constexpr std::size_t at() const { return at_; }
  // Whether the position names one of `n` rows.
  constexpr bool within(std::size_t n) const { return at_ < n; }

  constexpr void next(std::size_t n) { page_down(1, n); }
  constexpr void previous() { page_up(1); }
  constexpr void page_down(std::size_t page, std::size_t n) {
    if (n >= 1) at_ = std::min(at_ + page, n - 1);
  }
  constexpr void page_up(std::size_t page) { at_ = at_ > page ? at_ - page : 0; }
  constexpr void first() { at_ = 0; }
  constexpr void last(std::size_t n) {
    if (n >= 1) at_ = n - 1;
  }
  // Back within `n` rows, on the last one if it was past them.
  constexpr void clamp(std::size_t n) { at_ = n == 0 ? 0 : std::min(at_, n - 1); }

  constexpr bool operator==(const Cursor&) const = default;

 private:
  std::size_t at_ = 0;
};

}  // namespace tarrydex::tui
