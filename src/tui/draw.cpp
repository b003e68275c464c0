#include "tui/draw.hpp"

#include "tui/views/detail.hpp"
#include "tui/views/help.hpp"
#include "tui/views/list.hpp"
#include "tui/views/loading.hpp"
#include "tui/views/search.hpp"

namespace tarrydex::tui {

void draw(term::Frame& frame, const App& app) {
  if (app.loading) {
    loading::render(frame);
    return;
  }
  switch (app.view.kind) {
    case View::Kind::Search:
      search::render(frame, app);
      break;
    case View::Kind::Detail:
      detail::render(frame, app);
      break;
    case View::Kind::List:
      list::render(frame, app);
      break;
  }
  if (app.help_shown) help::render(frame, app);
}

}  // namespace tarrydex::tui
