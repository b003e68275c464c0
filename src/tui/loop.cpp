// The event loop: draw, then run queued work, then wait for one key. Work a
// key queues (a retry, a toggle, a search) runs only after the next frame is
// on screen, so the user first sees the state that asked for it
// ("Retrying..."). A turn after a wait that brought nothing draws nothing:
// an idle screen costs no CPU.
//
// A call to the service is awaited in place, on this one thread, but the
// transfer's wait asks the loop whether to go on: at least every 100 ms,
// and at once when a key arrives, since the terminal's descriptor is among
// those it waits on. That is where keys are read while a call waits, by
// the key map's waiting keys: Esc abandons the call, which then fails and
// falls back like any failed call; q and Control-c abandon it and leave;
// every other key waits its turn and is handled, in order, once the call is
// over, except a `d` aimed at a list that has changed since it was typed
// (App::handle_held_key). A toggle given up this way is read back before
// any held key acts. While the first fetch runs over cached ideas already
// on the screen, the keys that only move and look act at once and the
// frame is drawn from here; a `d` held then keeps the idea it was aimed at.
#include "tui/loop.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "tui/draw.hpp"

namespace tarrydex::tui {
namespace {

// What the keys asked of the terminal, which the app does not own.
void carry_out_requests(App& app, term::Terminal& terminal) {
  if (std::exchange(app.suspend_requested, false)) terminal.suspend();
  if (std::exchange(app.redraw_requested, false)) terminal.redraw_all();
}

// Reads the terminal while the app's calls wait for the service.
class CallWatch {
 public:
  CallWatch(App& app, term::Terminal& terminal) : app_(app), terminal_(terminal) {
    app_.source.client().set_interrupt([this] { return keep_going(); }, terminal.wake_fd());
  }
  ~CallWatch() { app_.source.client().set_interrupt({}, -1); }
  CallWatch(const CallWatch&) = delete;
  CallWatch& operator=(const CallWatch&) = delete;

  // Runs `work`, an action that may call the service. Afterwards
  // take_error() holds a failure to read the terminal meanwhile, and
  // leave_now() whether Control-c was typed.
  template <class Work>
  void during(Work&& work) {
    abandoned_ = false;
    seen_.reset();
    work();
  }
  std::optional<Error> take_error() { return std::exchange(error_, std::nullopt); }
  bool leave_now() const { return leave_now_; }
  // A key typed while a call waited, with the list it was typed at.
  struct Held {
    term::KeyEvent key;
    std::uint64_t seen;
    // The idea the key aimed at, when typed on the cached list during the
    // first fetch.
    std::optional<std::string> target;
  };
  // The next key typed while a call waited, oldest first.
  std::optional<Held> next_key() {
    if (queued_.empty()) return std::nullopt;
    Held held = queued_.front();
    queued_.pop_front();
    return held;
  }

 private:
  bool keep_going() {
    bool redraw = false;
    while (!abandoned_) {
      auto event = terminal_.poll_event(std::chrono::milliseconds(0));
      if (!event) {
        // The loop ends with this error once the call is over.
        error_ = std::move(event).error();
        abandoned_ = true;
        break;
      }
      if (!*event) break;
      const auto* key = std::get_if<term::KeyEvent>(&**event);
      if (key == nullptr) {
        // A resize: over the cached list, the screen should follow it now;
        // a screen lost to a stop is drawn again at once in any case.
        redraw = redraw || app_.syncing || std::get<term::ResizeEvent>(**event).lost;
        continue;
      }
      // Over the cached ideas, moving and looking need not wait for the
      // fresh list. A key held before keeps the rest in order behind it.
      const bool over_cache = app_.syncing && queued_.empty();
      if (over_cache && app_.acts_while_syncing(*key)) {
        app_.handle_key(*key);
        carry_out_requests(app_, terminal_);
        redraw = true;
        continue;
      }
      switch (action_for(KeyScope::Waiting, *key)) {
        case Action::Suspend:
          // The call waits meanwhile; the service may have given up on it.
          terminal_.suspend();
          redraw = true;
          break;
        case Action::Redraw:
          terminal_.redraw_all();
          redraw = true;
          break;
        case Action::GiveUpAndLeave:
          leave_now_ = true;
          abandoned_ = true;
          break;
        case Action::GiveUpAndQuit:
          app_.should_quit = true;
          abandoned_ = true;
          break;
        case Action::GiveUp:
          abandoned_ = true;
          break;
        default:
          // The call has not touched the list yet: it is still the one on
          // screen. Measured once per call, as a paste may bring many keys.
          if (!seen_) seen_ = app_.list_fingerprint();
          queued_.push_back({*key, *seen_, over_cache ? app_.current_uuid() : std::nullopt});
          break;
      }
    }
    if (abandoned_) return false;
    if (redraw) {
      if (Status drawn = terminal_.draw([this](term::Frame& frame) { app_.page = draw(frame, app_); });
          !drawn) {
        error_ = std::move(drawn).error();
        return false;
      }
    }
    return true;
  }

  App& app_;
  term::Terminal& terminal_;
  std::deque<Held> queued_;
  std::optional<std::uint64_t> seen_;
  std::optional<Error> error_;
  bool abandoned_ = false;
  bool leave_now_ = false;
};

}  // namespace

Result<bool> run_loop(App& app, term::Terminal& terminal) {
  CallWatch watch(app, terminal);
  // The screen follows from the state and the terminal's size alone. A wait
  // that brought no event changed neither, so the frame on screen still
  // stands and building it again would only burn CPU (with huge ideas, a
  // lot of it). Every other turn may have changed something and draws.
  bool changed = true;
  for (;;) {
    if (changed) {
      if (Status drawn = terminal.draw([&app](term::Frame& frame) { app.page = draw(frame, app); }); !drawn) {
        return std::move(drawn).error();
      }
    }
    changed = true;
    if (app.should_quit) break;

    if (app.pending) {
      watch.during([&app] { app.run_pending(); });
    } else if (auto held = watch.next_key()) {
      watch.during([&app, &held] { app.handle_held_key(held->key, held->seen, held->target); });
    } else {
      auto event = terminal.poll_event(std::chrono::milliseconds(100));
      if (!event) return std::move(event).error();
      if (!*event) {
        changed = false;
        continue;
      }
      const auto* typed = std::get_if<term::KeyEvent>(&**event);
      if (typed == nullptr) continue;  // a resize: the next draw takes the new size
      if (action_for(app.key_scope(), *typed) == Action::Leave) break;
      watch.during([&app, key = *typed] { app.handle_key(key); });
      // A paste brings many keys in one read: they are all handled before
      // the next frame, rather than a frame drawn for each. Work a key
      // queues still runs only after a frame shows what asked for it.
      bool leave = false;
      while (!app.pending && !app.should_quit && !app.suspend_requested && !watch.leave_now()) {
        const auto more = terminal.take_ready_key();
        if (!more) break;
        if (action_for(app.key_scope(), *more) == Action::Leave) {
          leave = true;
          break;
        }
        watch.during([&app, key = *more] { app.handle_key(key); });
      }
      if (leave) break;
    }
    carry_out_requests(app, terminal);
    if (auto failed = watch.take_error()) return std::move(*failed);
    if (watch.leave_now()) break;
  }
  return app.login_requested;
}

Result<bool> App::run(App app, term::Terminal terminal) {
  // Standard error would scribble over the screen: what goes there (a cache
  // warning, say) waits until the terminal is back.
  app.ctx.out.hold_errors();
  if (!app.clipboard) {
    app.clipboard = std::make_unique<SystemClipboard>(
        [&terminal](std::string_view bytes) { return terminal.write_raw(bytes); });
  }
  app.start_loading();
  Result<bool> ended = run_loop(app, terminal);
  // The clipboard writes through the terminal; let it go before the terminal.
  app.clipboard.reset();
  terminal.restore();
  app.ctx.out.release_errors();
  return ended;
}

}  // namespace tarrydex::tui
