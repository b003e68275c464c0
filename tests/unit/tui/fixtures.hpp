// Shared pieces of the application's unit tests: ideas, the state as a
// value that update() is fed keys and answers, the running session over a
// test context (its calls answered by the context's transport), and
// rendering a view into a buffer of a fixed size.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/ideas.hpp"
#include "support/test_context.hpp"
#include "term/buffer.hpp"
#include "term/memory_backend.hpp"
#include "term/terminal.hpp"
#include "tui/app.hpp"
#include "tui/session.hpp"
#include "tui/update.hpp"

namespace tarrydex::tui::testing {

using tarrydex::testing::data_of;
using tarrydex::testing::data_one;
using tarrydex::testing::make_idea;

// The state with nothing loaded.
App make_app();

// A character key (with modifiers), and any other key.
inline term::KeyEvent ch(char32_t c, term::KeyModifiers m = term::KeyModifiers::None) {
  return term::KeyEvent{term::KeyCode::Char, c, 0, m};
}
inline term::KeyEvent pressed(term::KeyCode code, term::KeyModifiers m = term::KeyModifiers::None) {
  return term::KeyEvent{code, 0, 0, m};
}

// update() with one key; what it asked for.
Effects press(App& app, const term::KeyEvent& key);
// The calls that `effects` started: each one's kind and argument.
using Started = std::pair<CallKind, std::string>;
std::vector<Started> started(const App& app, const Effects& effects);
// Whether `effects` end the application (and ask for a login).
bool leaves(const Effects& effects);
bool leaves_to_log_in(const Effects& effects);
// Whether `effects` hold one of this kind.
template <class E>
bool has(const Effects& effects) {
  for (const Effect& e : effects) {
    if (std::holds_alternative<E>(e)) return true;
  }
  return false;
}

// The application on `t`'s context, with the cache under its cache home
// unless told, driven without its loop: an event's effects are run and the
// calls they start answered before the next (but for those the service
// makes wait).
class Running {
 public:
  explicit Running(tarrydex::testing::TestContext& t, bool with_cache = true);
  // A key, its effects and the answers.
  Effects key(const term::KeyEvent& key);
  // A call started as update() starts one, and answered.
  void call(CallKind kind, std::string arg = {});
  // Hands over the answers that are in, until none is left.
  void settle();

  tarrydex::testing::TestContext& t;
  term::MemoryBackend screen{120, 30};
  term::Terminal terminal;
  Session session;
  App& app;
};

term::Buffer render(const std::function<void(term::Frame&, const State&)>& view, const State& state,
                    std::uint16_t width, std::uint16_t height);
// The app's screen as the loop draws it, with the page it publishes for
// the page keys.
term::Buffer draw_app(App& app, std::uint16_t width, std::uint16_t height);
// A view's key help as its footer starts with it, from the key map (whose
// own test holds the texts): " Tab:tabs  j/k:nav  … q:quit ".
std::string footer(KeyScope scope, bool offline = false);
// The same as a row shows it alone, without the blank after it.
std::string footer_row(KeyScope scope, bool offline = false);
// The key help with the entries shown where there is room (" … q:quit  ?:help "),
// as a wide enough footer starts.
std::string wide_footer(KeyScope scope, bool offline = false);
// A row's text with trailing blanks removed.
std::string row(const term::Buffer& buf, std::uint16_t y);
// The column at which `needle` starts on row y (in cells), or -1.
int column_of(const term::Buffer& buf, std::uint16_t y, const std::string& needle);

}  // namespace tarrydex::tui::testing
