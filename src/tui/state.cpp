/*
 * Maps between the two ways an idea is addressed: its index in `ideas` and its row in a tab. Rows
 * are worked out again on each call, so a row number holds only until the ideas or their done
 * states change.
 */
#include "tui/state.hpp"

#include <algorithm>

namespace tarrydex::tui {
namespace {

bool shown_in(Tab t, const Idea& idea) { return idea.is_done() == (t == Tab::Done); }

}  // namespace

std::vector<std::size_t> State::filtered(Tab t) const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < ideas.size(); ++i) {
    if (shown_in(t, ideas[i])) out.push_back(i);
  }
  return out;
}

std::size_t State::count_in(Tab t) const {
  return static_cast<std::size_t>(
      std::count_if(ideas.begin(), ideas.end(), [t](const Idea& idea) { return shown_in(t, idea); }));
}

std::optional<std::size_t> State::selected_idea_index() const {
  const auto rows = filtered(tab);
  const Cursor& sel = selected_in(tab);
  if (!sel.within(rows.size())) return std::nullopt;
  // With ideas open, done, open, the Open tab's rows are {0, 2}, so row 1 gives index 2.
  return rows[sel.at()];
}

std::optional<std::size_t> State::index_of(std::string_view uuid) const {
  const auto it = std::find_if(ideas.begin(), ideas.end(), [&](const Idea& i) { return i.uuid() == uuid; });
  if (it == ideas.end()) return std::nullopt;
  return static_cast<std::size_t>(it - ideas.begin());
}

}  // namespace tarrydex::tui
