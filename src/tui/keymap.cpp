/*
 * Holds every key binding in one static table and answers from it both what a key does and how the
 * keys are described. A key event goes through binding_for(), which scores the rows of one scope
 * with fit() and keeps the best; action_for() reduces that row to its action. The help lines and
 * the footers are built by walking the same rows, so a changed row shows up in all of them. Row
 * order decides the help lines and breaks ties between equal scores, while footers are ordered by
 * their own position numbers. Nothing here changes after start-up, so the views and pointers
 * handed out stay valid.
 */
#include "tui/keymap.hpp"

#include <algorithm>
#include <utility>

#include "core/text.hpp"

namespace tarrydex::tui {
namespace {

using term::KeyCode;
using A = Action;
constexpr KeyScope L = KeyScope::List;
constexpr KeyScope D = KeyScope::Detail;
constexpr KeyScope S = KeyScope::Search;
constexpr KeyScope W = KeyScope::Waiting;

// These four build the footer part of a row: its position, then the words shown online and those
// shown offline. An empty text hides the entry in that state, because footer_entries() skips it.
constexpr FooterEntry always(std::uint8_t at, std::string_view text) { return {at, text, text}; }
constexpr FooterEntry online_only(std::uint8_t at, std::string_view text) { return {at, text, {}}; }
constexpr FooterEntry offline_only(std::uint8_t at, std::string_view text) { return {at, {}, text}; }
constexpr FooterEntry by_state(std::uint8_t at, std::string_view online, std::string_view offline) {
  return {at, online, offline};
}
// The last field moves the entry out of footer_keys() and into footer_extra(), so the footer
// proper never contains it.
constexpr FooterEntry if_room(std::uint8_t at, std::string_view text) { return {at, text, text, true}; }

// The order of a view's rows is the order of its key help.
constexpr Binding kBindings[] = {
    {L, key(KeyCode::Enter), A::OpenIdea, Does::MoveOrLook, "open the selected idea",
     always(3, "Enter:view")},
    {L, key(KeyCode::Tab), A::SwitchTab, Does::MoveOrLook, "switch between the open and done tabs",
     always(1, "Tab:tabs")},
    {L, chr(U'1'), A::ShowOpenTab, Does::MoveOrLook, kSameLine},
    {L, chr(U'2'), A::ShowDoneTab, Does::MoveOrLook, kSameLine},
    {L, {chr(U'j'), key(KeyCode::Down)}, A::Next, Does::MoveOrLook, "next row", always(2, "j/k:nav")},
    {L, {chr(U'k'), key(KeyCode::Up)}, A::Previous, Does::MoveOrLook, "previous row"},
    {L, key(KeyCode::PageDown), A::PageDown, Does::MoveOrLook, "a screenful down, up"},
    {L, key(KeyCode::PageUp), A::PageUp, Does::MoveOrLook, kSameLine},
    {L, ctrl(U'd'), A::HalfPageDown, Does::MoveOrLook, "half a screenful down, up"},
    {L, ctrl(U'u'), A::HalfPageUp, Does::MoveOrLook, kSameLine},
    {L, {chr(U'g'), key(KeyCode::Home)}, A::First, Does::MoveOrLook, "first row"},
    {L, {chr(U'G'), key(KeyCode::End)}, A::Last, Does::MoveOrLook, "last row"},
    {L, chr(U'/'), A::StartSearch, Does::MoveOrLook, "search", always(6, "/:search")},
    {L, plain(U'd'), A::ToggleDone, Does::ChangeData, "mark done or not done (online)",
     online_only(4, "d:done")},
    // Not in the footer: it has no room left.
    {L, plain(U'u'), A::UndoToggle, Does::ChangeData, "undo the last done toggle (online)"},
    {L, chr(U's'), A::CycleSort, Does::MoveOrLook, "next sort order", always(5, "s:sort")},
    {L, chr(U'r'), A::Refresh, Does::CallService, "refresh; retry when offline",
     by_state(7, "r:refresh", "r:retry")},
    {L, plain(U'l'), A::Login, Does::Leave, "leave, then log in again (offline)", offline_only(8, "l:login")},
    {L, chr(U'?'), A::ShowHelp, Does::MoveOrLook, "show the keys of the view", if_room(10, "?:help")},
    {L, chr(U'q'), A::Quit, Does::Leave, "quit", always(9, "q:quit")},
    {L, ctrl(U'c'), A::Leave, Does::Leave, "quit, from any view"},
    {L, ctrl(U'l'), A::Redraw, Does::MoveOrLook, "draw the screen again"},
    {L, ctrl(U'z'), A::Suspend, Does::MoveOrLook, "suspend (the shell's fg resumes)"},

    {D,
     {chr(U'j'), key(KeyCode::Down)},
     A::Next,
     Does::MoveOrLook,
     "scroll down a line",
     always(2, "j/k:scroll")},
    {D, {chr(U'k'), key(KeyCode::Up)}, A::Previous, Does::MoveOrLook, "scroll up a line"},
    {D, key(KeyCode::PageDown), A::PageDown, Does::MoveOrLook, "scroll a screenful down, up"},
    {D, key(KeyCode::PageUp), A::PageUp, Does::MoveOrLook, kSameLine},
    {D, ctrl(U'd'), A::HalfPageDown, Does::MoveOrLook, "scroll half a screenful down, up"},
    {D, ctrl(U'u'), A::HalfPageUp, Does::MoveOrLook, kSameLine},
    {D, plain(U'd'), A::ToggleDone, Does::ChangeData, "mark done or not done (online)",
     always(3, "d:toggle done")},
    {D, plain(U'u'), A::UndoToggle, Does::ChangeData, "undo the last done toggle (online)"},
    {D, chr(U'y'), A::CopyMarkdown, Does::MoveOrLook, "copy the idea as markdown",
     always(4, "y:copy markdown")},
    {D, key(KeyCode::Esc), A::Back, Does::MoveOrLook, "back to the list", always(1, "Esc:back")},
    // The footer has long called this q "quit"; it goes back to the list.
    {D, chr(U'q'), A::Back, Does::MoveOrLook, kSameLine, always(5, "q:quit")},
    {D, chr(U'?'), A::ShowHelp, Does::MoveOrLook, "show the keys of the view", if_room(6, "?:help")},
    {D, ctrl(U'c'), A::Leave, Does::Leave, "quit"},
    {D, ctrl(U'l'), A::Redraw, Does::MoveOrLook, "draw the screen again"},
    {D, ctrl(U'z'), A::Suspend, Does::MoveOrLook, "suspend (the shell's fg resumes)"},

    {S, kAnyCharacter, A::TypeCharacter, Does::MoveOrLook, "typed into the query (q and ? too)"},
    {S, key(KeyCode::Backspace), A::DeleteCharacter, Does::MoveOrLook, "delete the last character"},
    {S, key(KeyCode::Enter), A::SearchOrOpen, Does::CallService, "search, or open the selected result",
     always(2, "Enter:search/open")},
    {S, key(KeyCode::Down), A::Next, Does::MoveOrLook, "next, previous result",
     always(3, "Up/Down:navigate")},
    {S, key(KeyCode::Up), A::Previous, Does::MoveOrLook, kSameLine},
    {S, key(KeyCode::PageDown), A::PageDown, Does::MoveOrLook, "a screenful down, up"},
    {S, key(KeyCode::PageUp), A::PageUp, Does::MoveOrLook, kSameLine},
    {S, ctrl(U'd'), A::HalfPageDown, Does::MoveOrLook, "half a screenful down, up"},
    {S, ctrl(U'u'), A::HalfPageUp, Does::MoveOrLook, kSameLine},
    {S, key(KeyCode::Home), A::First, Does::MoveOrLook, "first, last result"},
    {S, key(KeyCode::End), A::Last, Does::MoveOrLook, kSameLine},
    {S, key(KeyCode::Esc), A::Back, Does::MoveOrLook, "back to the list", always(1, "Esc:back")},
    {S, ctrl(U'c'), A::Leave, Does::Leave, "quit"},
    {S, ctrl(U'l'), A::Redraw, Does::MoveOrLook, "draw the screen again"},
    {S, ctrl(U'z'), A::Suspend, Does::MoveOrLook, "suspend (the shell's fg resumes)"},

    // The loading screen shows these footers.
    {W, key(KeyCode::Esc), A::GiveUp, Does::CallService, "give up the call (a done toggle is then read back)",
     always(1, "Esc:cancel")},
    {W, chr(U'q'), A::GiveUpAndQuit, Does::Leave, "give up the call and quit", always(2, "q:quit")},
    {W, ctrl(U'c'), A::GiveUpAndLeave, Does::Leave, kSameLine},
    {W, ctrl(U'z'), A::Suspend, Does::MoveOrLook, "suspend at once; the call goes on once resumed"},
    {W, ctrl(U'l'), A::Redraw, Does::MoveOrLook, "draw the screen again at once"},
    {W, kAnyKey, A::AsInTheView, Does::MoveOrLook, "act at once, on the screen as it is"},
};

// How closely a bound key fits a key event: a key that needs Control over
// one that does not, and either over a wildcard; -1 when it does not fit.
int fit(const Key& bound, const term::KeyEvent& event) {
  // Wildcards score 0, the lowest score that still counts as a fit, so an exact key in the same
  // scope beats them wherever its row stands. While waiting, Esc scores 1 on its own row and 0 on
  // the any-key row, and so gives up the call.
  switch (bound.kind) {
    case Key::Kind::AnyKey:
      return 0;
    case Key::Kind::AnyCharacter:
      return event.code == KeyCode::Char ? 0 : -1;
    case Key::Kind::Exact:
      break;
  }
  if (event.code != bound.code) return -1;
  // The character is compared only for character keys; for keys such as Enter or Home the code
  // alone decides.
  if (bound.code == KeyCode::Char && event.ch != bound.ch) return -1;
  const bool control = has(event.modifiers, term::KeyModifiers::Control);
  if (bound.without_control && control) return -1;
  // A key that neither needs nor refuses Control scores 1 whether or not Control is held. A key
  // that needs it scores 2 when it is held and does not fit otherwise, so the Control row wins
  // when both are bound to one character.
  if (!bound.control) return 1;
  return control ? 2 : -1;
}

}  // namespace

std::span<const Binding> bindings() { return kBindings; }

// The row of `scope` that fits the event best, or null when none does. The result points into the
// static table, so the caller neither owns nor frees it.
const Binding* binding_for(KeyScope scope, const term::KeyEvent& event) {
  const Binding* best = nullptr;
  int best_fit = -1;
  for (const Binding& b : kBindings) {
    if (b.scope != scope) continue;
    for (const Key& k : b.keys.all()) {
      // Starting from -1 with a strict comparison does two things: a key that does not fit can
      // never be chosen, and of two equal fits the earlier row stays.
      if (const int f = fit(k, event); f > best_fit) {
        best_fit = f;
        best = &b;
      }
    }
  }
  return best;
}

Action action_for(KeyScope scope, const term::KeyEvent& event) {
  const Binding* b = binding_for(scope, event);
  return b ? b->action : Action::None;
}

// One line for each row that has help words; a row without them adds its keys to the line before
// it in the same scope. The `1` and `2` rows of the list thus share the line of Tab, which is why
// such rows must directly follow the one they belong to within their scope.
std::vector<HelpLine> help_lines(KeyScope scope) {
  std::vector<HelpLine> lines;
  for (const Binding& b : kBindings) {
    if (b.scope != scope) continue;
    // The check for an empty result keeps back() from being called when a scope's very first row
    // has no help words; that row then starts a line of its own.
    if (b.help.empty() && !lines.empty()) {
      // The two iterators come from separate calls of all(), so it has to give a view of the same
      // stored keys each time, not a fresh container.
      lines.back().keys.insert(lines.back().keys.end(), b.keys.all().begin(), b.keys.all().end());
    } else {
      lines.push_back({{b.keys.all().begin(), b.keys.all().end()}, b.help});
    }
  }
  return lines;
}

std::string key_name(const Key& k) {
  switch (k.kind) {
    case Key::Kind::AnyCharacter:
      return "characters";
    case Key::Kind::AnyKey:
      return "other keys";
    case Key::Kind::Exact:
      break;
  }
  // The short names of the key help, where the toolkit's are longer.
  if (k.code == KeyCode::PageUp) return "PgUp";
  if (k.code == KeyCode::PageDown) return "PgDn";
  // Control has to be handled before the general case below, which passes no modifiers on and
  // would lose it.
  if (k.control) {
    const bool lower = k.ch >= U'a' && k.ch <= U'z';
    std::string name = "Ctrl-";
    // Letters are shown in upper case: for `d`, 100 - 97 + 65 is 68, giving "Ctrl-D". Other
    // characters are kept as they are.
    text::append_utf8(name, lower ? static_cast<char32_t>(k.ch - U'a' + U'A') : k.ch);
    return name;
  }
  return term::describe(term::KeyEvent{k.code, k.ch, 0, term::KeyModifiers::None});
}

// The keys of one help line in table order, so the joined rows for PageDown and PageUp read "PgDn,
// PgUp".
std::string keys_label(const HelpLine& line) {
  std::string out;
  for (const Key& k : line.keys) {
    if (!out.empty()) out += ", ";
    out += key_name(k);
  }
  return out;
}

std::string_view scope_title(KeyScope scope) {
  switch (scope) {
    case KeyScope::List:
      return "List view";
    case KeyScope::Detail:
      return "Detail view";
    case KeyScope::Search:
      return "Search view";
    case KeyScope::Waiting:
      return "While waiting for the service";
  }
  // Reached only by a value that is none of the enumerators; the switch has no default, which lets
  // a compiler point out a scope added without a title.
  return {};
}

namespace {

// Joins the footer words of one scope for one connection state, either the regular entries or,
// with `extra`, only those shown if there is room. The regular list footer online runs from
// "Tab:tabs" at 1 to "q:quit" at 9 and passes over 8, whose login entry has words only for
// offline.
std::string footer_entries(KeyScope scope, bool offline, bool extra) {
  std::vector<std::pair<std::uint8_t, std::string_view>> entries;
  for (const Binding& b : kBindings) {
    const std::string_view words = offline ? b.footer.offline : b.footer.online;
    // Position 0 keeps a row out of the footer altogether.
    if (b.scope == scope && b.footer.position > 0 && !words.empty() && b.footer.if_room == extra) {
      entries.emplace_back(b.footer.position, words);
    }
  }
  // Sorts by position, then by the words if two positions are equal, so rows can be moved in the
  // table for the help's sake without disturbing the footer. Gaps between positions do no harm.
  std::sort(entries.begin(), entries.end());
  std::string out;
  for (const auto& [at, words] : entries) {
    if (!out.empty()) out += "  ";
    out += words;
  }
  return out;
}

}  // namespace

std::string footer_keys(KeyScope scope, bool offline) { return footer_entries(scope, offline, false); }

// The padding is added even when there are no entries, which leaves two spaces.
std::string footer_text(KeyScope scope, bool offline) { return " " + footer_keys(scope, offline) + " "; }

// Comes without padding or a leading separator, so a caller that appends it must add its own. It
// is empty for the search and waiting scopes, which have no such entries.
std::string footer_extra(KeyScope scope, bool offline) { return footer_entries(scope, offline, true); }

}  // namespace tarrydex::tui
