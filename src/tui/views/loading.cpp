#include "tui/views/loading.hpp"

#include <vector>

#include "term/paragraph.hpp"
#include "tui/keymap.hpp"
#include "tui/views/banner.hpp"
#include "tui/views/cells.hpp"

namespace tarrydex::tui::views {

void render_loading(term::Frame& frame) {
  // Where the list will stand, so that its banner does not move when it comes.
  term::Paragraph screen;
  views::add_banner(screen.lines);
  screen.lines.emplace_back("");
  screen.lines.push_back(term::Line(
      std::vector<term::Span>{term::Span("  Loading…", term::fg(term::colors::Yellow)),
                              term::Span("   " + footer_keys(KeyScope::Waiting, false), views::kDim)}));
  frame.render(screen, frame.area());
}

}  // namespace tarrydex::tui::views
