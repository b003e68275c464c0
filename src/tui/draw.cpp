/*
 * Turns the state into one frame by handing it to a single renderer, whose account of what it
 * showed becomes the result.
 */
#include "tui/draw.hpp"

#include "tui/views/detail.hpp"
#include "tui/views/help.hpp"
#include "tui/views/list.hpp"
#include "tui/views/loading.hpp"
#include "tui/views/search.hpp"

namespace tarrydex::tui {

Shown draw(term::Frame& frame, const State& state) {
  // Returning here also leaves the key help undrawn, even when `help_shown` is set.
  if (state.loading) {
    views::render_loading(frame);
    return {};
  }
  Shown page;
  switch (state.view.kind) {
    case View::Kind::Search:
      page = views::render_search(frame, state);
      break;
    case View::Kind::Detail:
      page = views::render_detail(frame, state);
      break;
    case View::Kind::List:
      page = views::render_list(frame, state);
      break;
  }
  if (state.help_shown) views::render_help(frame, state);
  return page;
}

}  // namespace tarrydex::tui
