// The event loop: draw, then run queued work, then wait for one key. Work a
// key queues (retry, toggle) runs only after the next frame is on screen, so
// the user first sees the state that asked for it ("Retrying..."). A turn
// after a wait that brought nothing draws nothing: an idle screen costs no CPU.
#include "tui/loop.hpp"

#include <utility>
#include <variant>

#include "tui/draw.hpp"

namespace tarrydex::tui {

Result<bool> run_loop(App& app, term::Terminal& terminal) {
  // The screen follows from the state and the terminal's size alone. A wait
  // that brought no event changed neither, so the frame on screen still
  // stands and building it again would only burn CPU (with huge ideas, a
  // lot of it). Every other turn may have changed something and draws.
  bool changed = true;
  for (;;) {
    if (changed) {
      if (Status drawn = terminal.draw([&app](term::Frame& frame) { draw(frame, app); }); !drawn) {
        return std::move(drawn).error();
      }
    }
    changed = true;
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
    if (!*event) {
      changed = false;
      continue;
    }
    const auto* key = std::get_if<term::KeyEvent>(&**event);
    if (key == nullptr) continue;  // a resize: the next draw takes the new size
    if (key->is_char(U'c') && has(key->modifiers, term::KeyModifiers::Control)) break;
    app.handle_key(*key);
  }
  return app.login_requested;
}

Result<bool> App::run(App app, term::Terminal terminal) {
  // Standard error would scribble over the screen: what goes there (a cache
  // warning, say) waits until the terminal is back.
  app.ctx.out.hold_errors();
  app.fetch_ideas();
  if (!app.clipboard) {
    app.clipboard = std::make_unique<SystemClipboard>(
        [&terminal](std::string_view bytes) { return terminal.write_raw(bytes); });
  }
  Result<bool> ended = run_loop(app, terminal);
  // The clipboard writes through the terminal; let it go before the terminal.
  app.clipboard.reset();
  terminal.restore();
  app.ctx.out.release_errors();
  return ended;
}

}  // namespace tarrydex::tui
