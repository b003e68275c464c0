// The application's keys in one table: for each view (and for the time a
// call waits for the service), which keys do what, the words the key help
// (`?`), the manual page and the README give them, and the short form the
// view's footer shows. The key handler, the help overlay, the footers and
// the manual page all read this table, so a binding changes in one row.
//
// Character keys match on the character alone: other modifiers do not
// change what a letter does (Control-q is q), and an upper-case letter is
// a key of its own. A key bound with Control (Control-c) matches only with
// it, and before a binding of the same letter without. A key that changes
// data or leaves the application (d, u, l) is bound `plain`: it acts only
// without Control, since Control-D is also what a terminal sends at the end
// of its input, and Control-D, -U, -L and -Z have meanings of their own.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "term/input.hpp"

namespace tarrydex::tui {

// Where a key is read: in one of the three views, or in any view while a
// call waits for the service.
enum class KeyScope : std::uint8_t { List, Detail, Search, Waiting };
// In the order the manual page and the README list them.
inline constexpr KeyScope kKeyScopes[] = {KeyScope::List, KeyScope::Detail, KeyScope::Search,
                                          KeyScope::Waiting};

enum class Action : std::uint8_t {
  None,
  // Moves of the view's cursor: the tab's selected row, the selected search
  // result, the detail view's scroll.
  Next,
  Previous,
  PageDown,
  PageUp,
  HalfPageDown,
  HalfPageUp,
  First,
  Last,
  OpenIdea,
  SwitchTab,
  ShowOpenTab,
  ShowDoneTab,
  StartSearch,
  ToggleDone,
  // The last done toggle of the session, again.
  UndoToggle,
  CycleSort,
  Refresh,
  Login,
  ShowHelp,
  Quit,
  Back,
  CopyMarkdown,
  TypeCharacter,
  DeleteCharacter,
  SearchOrOpen,
  // Control-c: leave at once, from any view.
  Leave,
  // Control-l: the whole frame drawn again.
  Redraw,
  // Control-z: the terminal given back and the program stopped, as in
  // other full-screen programs; `fg` brings both back.
  Suspend,
  // While a call waits.
  GiveUp,
  GiveUpAndQuit,
  GiveUpAndLeave,
  // Any other key while a call waits: it acts as in the view, at once.
  AsInTheView,
};

// The class of what a key does, which decides when it acts: a key that
// changes data on the service acts only online; the others act whenever
// they are typed, calls in flight or not.
enum class Does : std::uint8_t {
  MoveOrLook,   // rows, tabs, views, the sort, the key help, the screen itself
  ChangeData,   // the done state on the service: online only
  CallService,  // asks the service (or gives up asking)
  Leave,        // ends the application
};

struct Key {
  enum class Kind : std::uint8_t { Exact, AnyCharacter, AnyKey };
  term::KeyCode code = term::KeyCode::Char;
  char32_t ch = 0;
  bool control = false;
  Kind kind = Kind::Exact;
  // Matches only when Control is not held.
  bool without_control = false;
};
constexpr Key key(term::KeyCode code) { return {code, 0, false, Key::Kind::Exact, false}; }
constexpr Key chr(char32_t c) { return {term::KeyCode::Char, c, false, Key::Kind::Exact, false}; }
constexpr Key plain(char32_t c) { return {term::KeyCode::Char, c, false, Key::Kind::Exact, true}; }
constexpr Key ctrl(char32_t c) { return {term::KeyCode::Char, c, true, Key::Kind::Exact, false}; }
inline constexpr Key kAnyCharacter{term::KeyCode::Char, 0, false, Key::Kind::AnyCharacter, false};
inline constexpr Key kAnyKey{term::KeyCode::Char, 0, false, Key::Kind::AnyKey, false};

// One or two keys that do the same.
struct Keys {
  std::array<Key, 2> list{};
  std::uint8_t count = 0;
  // Not explicit: a lone key in the table is a set of one.
  constexpr Keys(Key a) : list{a, Key{}}, count(1) {}
  constexpr Keys(Key a, Key b) : list{a, b}, count(2) {}
  constexpr std::span<const Key> all() const { return {list.data(), count}; }
};

// A binding's place in its view's footer (1 first; 0 not shown) and its
// words there, online and offline (empty: not shown in that state).
struct FooterEntry {
  std::uint8_t position = 0;
  std::string_view online;
  std::string_view offline;
  // Shown after the others only where the line has room for it and the
  // status: not part of footer_text().
  bool if_room = false;
};

// One row of the key map. The class of its action has no default: a row
// without one does not compile.
struct Binding {
  constexpr Binding(KeyScope s, Keys k, Action a, Does d, std::string_view h, FooterEntry f = {})
      : scope(s), keys(k), action(a), does(d), help(h), footer(f) {}
  KeyScope scope;
  Keys keys;
  Action action;
  Does does;
  // Its line in the key help; kSameLine adds its keys to the line above
  // (as "Tab, 1, 2" are one line).
  std::string_view help;
  FooterEntry footer{};
};
inline constexpr std::string_view kSameLine{};

std::span<const Binding> bindings();

// The row that `key` matches in `scope`, if any.
const Binding* binding_for(KeyScope scope, const term::KeyEvent& key);
// What `key` does in `scope`; Action::None when nothing.
Action action_for(KeyScope scope, const term::KeyEvent& key);

// One line of the key help: the keys, in the order of the table, and what
// they do.
struct HelpLine {
  std::vector<Key> keys;
  std::string_view text;
};
std::vector<HelpLine> help_lines(KeyScope scope);
// "j", "Down", "PgDn", "Ctrl-C", "characters", ...
std::string key_name(const Key& key);
// The key names of a line joined by ", ", as "Tab, 1, 2".
std::string keys_label(const HelpLine& line);
// "List view", "Detail view", "Search view", "While waiting for the service".
std::string_view scope_title(KeyScope scope);

// A view's footer entries in their order, two spaces apart.
std::string footer_keys(KeyScope scope, bool offline);
// The key help a view's footer starts with: its entries with a space
// before and after.
std::string footer_text(KeyScope scope, bool offline);
// The entries a view's footer adds where there is room ("?:help"), two
// spaces apart; empty when it has none.
std::string footer_extra(KeyScope scope, bool offline);

}  // namespace tarrydex::tui
