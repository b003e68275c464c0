// The one function that changes the application's state: an event in (a
// key, a mouse report, a resize, the answer of a call, the clipboard's
// outcome), the state
// changed, and the effects the session is to run out (start or give up a
// call, copy to the clipboard, suspend, draw the screen again, leave). It
// waits for nothing and calls nothing, so a test feeds it events and reads
// state and effects, with no timing involved.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "ideas/idea_source.hpp"
#include "term/input.hpp"
#include "tui/app.hpp"
#include "tui/clipboard.hpp"
#include "tui/keymap.hpp"

namespace tarrydex::tui {

// A call's answer, finished by the idea source's rules (the cache written,
// its fallback taken): the list of a fetch or search, the idea of a toggle
// or read-back.
struct Answer {
  CallId id = 0;
  std::variant<ideas::Fetched<std::vector<Idea>>, ideas::Fetched<Idea>> result;
  // With a list from the cache: the age of its last sync, when the cache
  // can tell.
  std::optional<std::string> synced_age = std::nullopt;
};

// Where `y` put the document.
struct Copied {
  Result<Delivery> delivery = Error("not copied");
};

using Event = std::variant<term::KeyEvent, term::ResizeEvent, term::MouseEvent, Answer, Copied>;

// The effects are plain values (what a call asks is in App::calls, under
// its id), so that a list of them is cheap to build and to compare.
struct StartCall {
  CallId id = 0;
  bool operator==(const StartCall&) const = default;
};
// Its answer still comes, as a cancelled call's (then handled as any other).
struct CancelCall {
  CallId id = 0;
  bool operator==(const CancelCall&) const = default;
};
// The markdown document of ideas[index].
struct CopyIdea {
  std::size_t index = 0;
  bool operator==(const CopyIdea&) const = default;
};
struct Suspend {
  bool operator==(const Suspend&) const = default;
};
struct RedrawAll {
  bool operator==(const RedrawAll&) const = default;
};
// The loop ends; with `login`, the login flow runs once the terminal is back.
struct Leave {
  bool login = false;
  bool operator==(const Leave&) const = default;
};

using Effect = std::variant<StartCall, CancelCall, CopyIdea, Suspend, RedrawAll, Leave>;
using Effects = std::vector<Effect>;

// The first turn: the cached ideas on screen while the first fetch runs
// ("Syncing…"), or the loading screen when there are none.
Effects start(App& app, std::vector<Idea> cached);

Effects update(App& app, const Event& event);

// Where keys are read now: the view on screen.
KeyScope key_scope(const App& app);

}  // namespace tarrydex::tui
