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

constexpr FooterEntry always(std::uint8_t at, std::string_view text) { return {at, text, text}; }
constexpr FooterEntry online_only(std::uint8_t at, std::string_view text) { return {at, text, {}}; }
constexpr FooterEntry offline_only(std::uint8_t at, std::string_view text) { return {at, {}, text}; }
constexpr FooterEntry by_state(std::uint8_t at, std::string_view online, std::string_view offline) {
  return {at, online, offline};
}

// The order of a view's rows is the order of its key help.
constexpr Binding kBindings[] = {
    {L, key(KeyCode::Enter), A::OpenIdea, "open the selected idea", always(3, "Enter:view")},
    {L, key(KeyCode::Tab), A::SwitchTab, "switch between the open and done tabs", always(1, "Tab:tabs")},
    {L, chr(U'1'), A::ShowOpenTab, kSameLine},
    {L, chr(U'2'), A::ShowDoneTab, kSameLine},
    {L, {chr(U'j'), key(KeyCode::Down)}, A::Next, "next row", always(2, "j/k:nav")},
    {L, {chr(U'k'), key(KeyCode::Up)}, A::Previous, "previous row"},
    {L, key(KeyCode::PageDown), A::PageDown, "a screenful down, up"},
    {L, key(KeyCode::PageUp), A::PageUp, kSameLine},
    {L, ctrl(U'd'), A::HalfPageDown, "half a screenful down, up"},
    {L, ctrl(U'u'), A::HalfPageUp, kSameLine},
    {L, {chr(U'g'), key(KeyCode::Home)}, A::First, "first row"},
    {L, {chr(U'G'), key(KeyCode::End)}, A::Last, "last row"},
    {L, chr(U'/'), A::StartSearch, "search", always(6, "/:search")},
    {L, plain(U'd'), A::ToggleDone, "mark done or not done (online)", online_only(4, "d:done")},
    // Not in the footer: it has no room left.
    {L, plain(U'u'), A::UndoToggle, "undo the last done toggle (online)"},
    {L, chr(U's'), A::CycleSort, "next sort order", always(5, "s:sort")},
    {L, chr(U'r'), A::Refresh, "refresh; retry when offline", by_state(7, "r:refresh", "r:retry")},
    {L, plain(U'l'), A::Login, "log in again (offline)", offline_only(8, "l:login")},
    {L, chr(U'?'), A::ShowHelp, "show the keys of the view"},
    {L, chr(U'q'), A::Quit, "quit", always(9, "q:quit")},
    {L, ctrl(U'c'), A::Leave, "quit, from any view"},
    {L, ctrl(U'l'), A::Redraw, "draw the screen again"},
    {L, ctrl(U'z'), A::Suspend, "suspend (the shell's fg resumes)"},

    {D, {chr(U'j'), key(KeyCode::Down)}, A::Next, "scroll down a line", always(2, "j/k:scroll")},
    {D, {chr(U'k'), key(KeyCode::Up)}, A::Previous, "scroll up a line"},
    {D, key(KeyCode::PageDown), A::PageDown, "scroll a screenful down, up"},
    {D, key(KeyCode::PageUp), A::PageUp, kSameLine},
    {D, ctrl(U'd'), A::HalfPageDown, "scroll half a screenful down, up"},
    {D, ctrl(U'u'), A::HalfPageUp, kSameLine},
    {D, plain(U'd'), A::ToggleDone, "mark done or not done (online)", always(3, "d:toggle done")},
    {D, plain(U'u'), A::UndoToggle, "undo the last done toggle (online)"},
    {D, chr(U'y'), A::CopyMarkdown, "copy the idea as markdown", always(4, "y:copy markdown")},
    {D, key(KeyCode::Esc), A::Back, "back to the list", always(1, "Esc:back")},
    // The footer has long called this q "quit"; it goes back to the list.
    {D, chr(U'q'), A::Back, kSameLine, always(5, "q:quit")},
    {D, chr(U'?'), A::ShowHelp, "show the keys of the view"},
    {D, ctrl(U'c'), A::Leave, "quit"},
    {D, ctrl(U'l'), A::Redraw, "draw the screen again"},
    {D, ctrl(U'z'), A::Suspend, "suspend (the shell's fg resumes)"},

    {S, kAnyCharacter, A::TypeCharacter, "typed into the query (q and ? too)"},
    {S, key(KeyCode::Backspace), A::DeleteCharacter, "delete the last character"},
    {S, key(KeyCode::Enter), A::SearchOrOpen, "search, or open the selected result",
     always(2, "Enter:search/open")},
    {S, key(KeyCode::Down), A::Next, "next, previous result", always(3, "Up/Down:navigate")},
    {S, key(KeyCode::Up), A::Previous, kSameLine},
    {S, key(KeyCode::PageDown), A::PageDown, "a screenful down, up"},
    {S, key(KeyCode::PageUp), A::PageUp, kSameLine},
    {S, ctrl(U'd'), A::HalfPageDown, "half a screenful down, up"},
    {S, ctrl(U'u'), A::HalfPageUp, kSameLine},
    {S, key(KeyCode::Home), A::First, "first, last result"},
    {S, key(KeyCode::End), A::Last, kSameLine},
    {S, key(KeyCode::Esc), A::Back, "back to the list", always(1, "Esc:back")},
    {S, ctrl(U'c'), A::Leave, "quit"},
    {S, ctrl(U'l'), A::Redraw, "draw the screen again"},
    {S, ctrl(U'z'), A::Suspend, "suspend (the shell's fg resumes)"},

    // The loading screen shows these footers.
    {W, key(KeyCode::Esc), A::GiveUp, "give up the call (a done toggle is then read back)",
     always(1, "Esc:cancel")},
    {W, chr(U'q'), A::GiveUpAndQuit, "give up the call and quit", always(2, "q:quit")},
    {W, ctrl(U'c'), A::GiveUpAndLeave, kSameLine},
    {W, ctrl(U'z'), A::Suspend, "suspend at once; the call goes on once resumed"},
    {W, ctrl(U'l'), A::Redraw, "draw the screen again at once"},
    {W, kAnyKey, A::Hold, "handled once the call is over; d only if the list is unchanged"},
};

// How closely a bound key fits a key event: a key that needs Control over
// one that does not, and either over a wildcard; -1 when it does not fit.
int fit(const Key& bound, const term::KeyEvent& event) {
  switch (bound.kind) {
    case Key::Kind::AnyKey:
      return 0;
    case Key::Kind::AnyCharacter:
      return event.code == KeyCode::Char ? 0 : -1;
    case Key::Kind::Exact:
      break;
  }
  if (event.code != bound.code) return -1;
  if (bound.code == KeyCode::Char && event.ch != bound.ch) return -1;
  const bool control = has(event.modifiers, term::KeyModifiers::Control);
  if (bound.without_control && control) return -1;
  if (!bound.control) return 1;
  return control ? 2 : -1;
}

}  // namespace

std::span<const Binding> bindings() { return kBindings; }

Action action_for(KeyScope scope, const term::KeyEvent& event) {
  Action best = Action::None;
  int best_fit = -1;
  for (const Binding& b : kBindings) {
    if (b.scope != scope) continue;
    for (const Key& k : b.keys.all()) {
      if (const int f = fit(k, event); f > best_fit) {
        best_fit = f;
        best = b.action;
      }
    }
  }
  return best;
}

bool changes_data(Action action) { return action == Action::ToggleDone; }

bool only_looks(Action action) {
  switch (action) {
    case Action::Next:
    case Action::Previous:
    case Action::PageDown:
    case Action::PageUp:
    case Action::HalfPageDown:
    case Action::HalfPageUp:
    case Action::First:
    case Action::Last:
    case Action::OpenIdea:
    case Action::SwitchTab:
    case Action::ShowOpenTab:
    case Action::ShowDoneTab:
    case Action::CycleSort:
    case Action::ShowHelp:
    case Action::Back:
    case Action::CopyMarkdown:
    case Action::Redraw:
    case Action::Suspend:
    // Only offline does it act, and a list still syncing is not offline.
    case Action::Login:
      return true;
    default:
      return false;
  }
}

std::vector<HelpLine> help_lines(KeyScope scope) {
  std::vector<HelpLine> lines;
  for (const Binding& b : kBindings) {
    if (b.scope != scope) continue;
    if (b.help.empty() && !lines.empty()) {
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
  if (k.control) {
    const bool lower = k.ch >= U'a' && k.ch <= U'z';
    std::string name = "Ctrl-";
    text::append_utf8(name, lower ? static_cast<char32_t>(k.ch - U'a' + U'A') : k.ch);
    return name;
  }
  return term::describe(term::KeyEvent{k.code, k.ch, 0, term::KeyModifiers::None});
}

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
  return {};
}

std::string footer_keys(KeyScope scope, bool offline) {
  std::vector<std::pair<std::uint8_t, std::string_view>> entries;
  for (const Binding& b : kBindings) {
    const std::string_view words = offline ? b.footer.offline : b.footer.online;
    if (b.scope == scope && b.footer.position > 0 && !words.empty()) {
      entries.emplace_back(b.footer.position, words);
    }
  }
  std::sort(entries.begin(), entries.end());
  std::string out;
  for (const auto& [at, words] : entries) {
    if (!out.empty()) out += "  ";
    out += words;
  }
  return out;
}

std::string footer_text(KeyScope scope, bool offline) { return " " + footer_keys(scope, offline) + " "; }

}  // namespace tarrydex::tui
