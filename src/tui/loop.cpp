// The event loop: draw, then run queued work, then wait for one key. Work a
// key queues (retry, toggle) runs only after the next frame is on screen, so
// the user first sees the state that asked for it ("Retrying...").
#include <utility>
#include <variant>

#include "tui/app.hpp"
#include "tui/draw.hpp"
#include "tui/term/terminal.hpp"

namespace tarrydex::tui {

Result<bool> App::run(App app, term::Terminal terminal) {
  // Standard error would scribble over the screen; what goes there waits
  // until the terminal is back, on every way out of the loop.
  struct ErrorsWaitForTheTerminal {
    Output& out;
    term::Terminal& terminal;
    ~ErrorsWaitForTheTerminal() {
      terminal.restore();
      out.release_errors();
    }
  } held{app.ctx.out, terminal};
  app.ctx.out.hold_errors();
  app.fetch_ideas();
  if (!app.clipboard) {
    app.clipboard = std::make_unique<SystemClipboard>(
        [&terminal](std::string_view bytes) { return terminal.write_raw(bytes); });
  }
  for (;;) {
    if (Status drawn = terminal.draw([&app](term::Frame& frame) { draw(frame, app); }); !drawn) {
      return std::move(drawn).error();
    }
    if (app.should_quit) break;
    if (app.retry_requested) {
      app.retry_requested = false;
      app.fetch_ideas();
      continue;
    }
    if (auto toggle = std::exchange(app.pending_toggle, std::nullopt)) {
      if (*toggle < app.ideas.size()) app.toggle(*toggle);
      continue;
    }
    auto event = terminal.poll_event(std::chrono::milliseconds(100));
    if (!event) return std::move(event).error();
    if (!*event) continue;
    const auto* key = std::get_if<term::KeyEvent>(&**event);
    if (key == nullptr) continue;  // a resize: the next draw takes the new size
    if (key->is_char(U'c') && has(key->modifiers, term::KeyModifiers::Control)) break;
    app.handle_key(*key);
  }
  const bool login = app.login_requested;
  // The clipboard writes through the terminal; let it go before the terminal.
  app.clipboard.reset();
  return login;
}

}  // namespace tarrydex::tui
