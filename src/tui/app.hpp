// The application's state as one value: what the views draw (State) and
// the rest of the session's facts, among them the calls to the service in
// flight. Only update() (update.hpp) changes it, one event at a time; the
// session (session.hpp) runs what update() asks for and feeds it the
// events. Nothing here waits, calls the service or touches the terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tui/state.hpp"

namespace tarrydex::tui {

// The calls the application makes to the service.
enum class CallKind : std::uint8_t {
  Fetch,     // the list: the first fetch, a refresh or a retry
  Toggle,    // the done state of the idea `arg`
  ReadBack,  // the idea `arg`, whose toggle was given up: what does the service hold?
  Search,    // the query `arg`
};

using CallId = std::uint64_t;

// A call in flight.
struct Call {
  CallId id = 0;
  CallKind kind = CallKind::Fetch;
  // The uuid of a toggle or read-back, the query of a search.
  std::string arg;
  // For a fetch: the ideas whose toggle was answered while it ran, as that
  // answer gave them. The list may have been read before the toggle was
  // applied, so these stand over what it says of them.
  std::map<std::string, Idea, std::less<>> changed_meanwhile;
};

// The clock as the session read it before an event: the focus score and the
// sort read the wall clock, the retry guard the monotonic one.
struct Moment {
  std::chrono::system_clock::time_point now{};
  std::chrono::steady_clock::time_point monotonic{};
};

struct App : State {
  std::optional<std::chrono::steady_clock::time_point> last_retry;
  // The uuid of the idea whose done state this session last changed, for
  // `u`; an undo is a toggle too, so `u` again redoes.
  std::optional<std::string> last_toggled;
  // What the last frame showed where, as the view itself reported it: how
  // far the page keys move (its page), and the rows a click picks.
  Shown shown;
  // The last click on a row (its index and when), which a second click on
  // the same row soon after makes a double click.
  std::optional<std::pair<std::size_t, std::chrono::steady_clock::time_point>> last_click;
  std::vector<Call> calls;
  CallId last_call = 0;
  Moment clock;
  // The query folded as the live filter compares it, and the list that
  // `local_results` were found in, so that a typed character narrows them
  // instead of searching every idea again.
  std::string folded_query;
  const Idea* filtered_over = nullptr;
  std::size_t filtered_count = 0;

  // The call of that kind in flight (the first one), if any.
  const Call* call_of(CallKind kind) const;
  // Whether a toggle or read-back of this idea is in flight.
  bool changing(std::string_view uuid) const;
  // The index into `ideas` of the idea `d` and `y` act on: the selected row,
  // or the one the detail view shows.
  std::optional<std::size_t> current_idea() const;
};

}  // namespace tarrydex::tui
