// The key map: which key wins where several could, the footers it makes,
// and the README's key tables, which must say what the map does.
#include "tui/keymap.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tui/cursor.hpp"
#include "unit/tui/fixtures.hpp"

namespace tarrydex::tui {
namespace {

using namespace testing;
using term::KeyCode;
using term::KeyEvent;
using term::KeyModifiers;

TEST(KeyMap, TheClosestBindingWins) {
  struct Case {
    KeyScope scope;
    KeyEvent key;
    Action action;
  };
  const Case cases[] = {
      // Control-c needs Control, and then beats the search's typing.
      {KeyScope::Search, ch(U'c', KeyModifiers::Control), Action::Leave},
      {KeyScope::Search, ch(U'c'), Action::TypeCharacter},
      {KeyScope::Search, ch(U'q', KeyModifiers::Control), Action::TypeCharacter},
      {KeyScope::List, ch(U'c'), Action::None},
      {KeyScope::List, ch(U'c', KeyModifiers::Control), Action::Leave},
      {KeyScope::Detail, ch(U'c', KeyModifiers::Control), Action::Leave},
      // Other modifiers do not change a letter; case does.
      {KeyScope::List, ch(U'q', KeyModifiers::Control), Action::Quit},
      {KeyScope::List, ch(U'j', KeyModifiers::Alt), Action::Next},
      {KeyScope::List, ch(U'G', KeyModifiers::Shift), Action::Last},
      {KeyScope::List, ch(U'J'), Action::None},
      {KeyScope::Detail, ch(U'q'), Action::Back},
      {KeyScope::Detail, pressed(KeyCode::Home), Action::None},
      // Keys that are not characters are not typed.
      {KeyScope::Search, pressed(KeyCode::Tab), Action::None},
      {KeyScope::Search, KeyEvent{KeyCode::F, 0, 5}, Action::None},
      {KeyScope::Search, pressed(KeyCode::Esc, KeyModifiers::Alt), Action::Back},
      // While a call waits, every key is held but the three that give it up.
      {KeyScope::Waiting, pressed(KeyCode::Esc), Action::GiveUp},
      {KeyScope::Waiting, ch(U'q', KeyModifiers::Control), Action::GiveUpAndQuit},
      {KeyScope::Waiting, ch(U'c', KeyModifiers::Control), Action::GiveUpAndLeave},
      {KeyScope::Waiting, ch(U'c'), Action::AsInTheView},
      {KeyScope::Waiting, pressed(KeyCode::PageDown), Action::AsInTheView},
      // The keys that change data or leave act only without Control; those
      // chords have meanings of their own, and every other one keeps its.
      {KeyScope::List, ch(U'd', KeyModifiers::Control), Action::HalfPageDown},
      {KeyScope::List, ch(U'u', KeyModifiers::Control), Action::HalfPageUp},
      {KeyScope::List, ch(U'l', KeyModifiers::Control), Action::Redraw},
      {KeyScope::List, ch(U'z', KeyModifiers::Control), Action::Suspend},
      {KeyScope::List, ch(U'd'), Action::ToggleDone},
      {KeyScope::List, ch(U'u'), Action::UndoToggle},
      {KeyScope::List, ch(U'l'), Action::Login},
      {KeyScope::List, ch(U'd', KeyModifiers::Alt), Action::ToggleDone},
      {KeyScope::List, ch(U's', KeyModifiers::Control), Action::CycleSort},
      {KeyScope::List, ch(U'r', KeyModifiers::Control), Action::Refresh},
      {KeyScope::Detail, ch(U'd', KeyModifiers::Control), Action::HalfPageDown},
      {KeyScope::Detail, ch(U'u', KeyModifiers::Control), Action::HalfPageUp},
      {KeyScope::Detail, ch(U'l', KeyModifiers::Control), Action::Redraw},
      {KeyScope::Detail, ch(U'z', KeyModifiers::Control), Action::Suspend},
      {KeyScope::Detail, ch(U'y', KeyModifiers::Control), Action::CopyMarkdown},
      {KeyScope::Search, ch(U'd', KeyModifiers::Control), Action::HalfPageDown},
      {KeyScope::Search, ch(U'u', KeyModifiers::Control), Action::HalfPageUp},
      {KeyScope::Search, ch(U'l', KeyModifiers::Control), Action::Redraw},
      {KeyScope::Search, ch(U'z', KeyModifiers::Control), Action::Suspend},
      {KeyScope::Search, ch(U'd'), Action::TypeCharacter},
      {KeyScope::Waiting, ch(U'z', KeyModifiers::Control), Action::Suspend},
      {KeyScope::Waiting, ch(U'd', KeyModifiers::Control), Action::AsInTheView},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(action_for(c.scope, c.key), c.action) << scope_title(c.scope) << ": " << describe(c.key);
  }
}

// A key bound twice in a view would do what the first row says and never
// what the second does: each bound key reaches its own row.
TEST(KeyMap, EveryBoundKeyReachesItsOwnBinding) {
  for (const Binding& b : bindings()) {
    for (const Key& k : b.keys.all()) {
      if (k.kind != Key::Kind::Exact) continue;
      const KeyEvent event{k.code, k.ch, 0, k.control ? KeyModifiers::Control : KeyModifiers::None};
      EXPECT_EQ(action_for(b.scope, event), b.action) << scope_title(b.scope) << ": " << key_name(k);
    }
  }
}

TEST(KeyMap, FootersPerViewAndConnectionState) {
  struct Case {
    KeyScope scope;
    bool offline;
    const char* footer;
  };
  const Case cases[] = {
      {KeyScope::List, false, " Tab:tabs  j/k:nav  Enter:view  d:done  s:sort  /:search  r:refresh  q:quit "},
      {KeyScope::List, true, " Tab:tabs  j/k:nav  Enter:view  s:sort  /:search  r:retry  l:login  q:quit "},
      {KeyScope::Detail, false, " Esc:back  j/k:scroll  d:toggle done  y:copy markdown  q:quit "},
      {KeyScope::Detail, true, " Esc:back  j/k:scroll  d:toggle done  y:copy markdown  q:quit "},
      {KeyScope::Search, false, " Esc:back  Enter:search/open  Up/Down:navigate "},
      {KeyScope::Search, true, " Esc:back  Enter:search/open  Up/Down:navigate "},
      // The loading screen's, while the first fetch waits.
      {KeyScope::Waiting, false, " Esc:cancel  q:quit "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(footer_text(c.scope, c.offline), c.footer)
        << scope_title(c.scope) << (c.offline ? ", offline" : "");
  }
}

// A table as the README writes it: the keys in backquotes (a wildcard in
// plain words), then what they do.
std::string markdown_table(KeyScope scope) {
  std::string out = "| Key | What it does |\n|---|---|\n";
  for (const HelpLine& line : help_lines(scope)) {
    std::string keys;
    for (const Key& k : line.keys) {
      if (!keys.empty()) keys += ", ";
      keys += k.kind == Key::Kind::Exact ? "`" + key_name(k) + "`" : key_name(k);
    }
    out += "| " + keys + " | " + std::string(line.text) + " |\n";
  }
  return out;
}

// The table that follows `heading` in the README, up to its last row.
std::string readme_table(const std::string& readme, const std::string& heading) {
  const std::size_t at = readme.find(heading);
  if (at == std::string::npos) return "(no heading " + heading + ")";
  std::size_t start = readme.find("\n| Key |", at);
  if (start == std::string::npos) return "(no table after " + heading + ")";
  ++start;
  std::size_t end = start;
  while (end < readme.size() && readme[end] == '|') end = readme.find('\n', end) + 1;
  return readme.substr(start, end - start);
}

TEST(KeyMap, TheReadmeKeyTablesAreTheKeyMap) {
  std::ifstream in(std::string(TARRYDEX_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(in) << "README.md";
  std::stringstream readme;
  readme << in.rdbuf();
  const std::pair<KeyScope, const char*> tables[] = {
      {KeyScope::List, "**List view**"},
      {KeyScope::Detail, "**Detail view**"},
      {KeyScope::Search, "**Search view**"},
      {KeyScope::Waiting, "**While a fetch, refresh, done toggle or search waits for the service**"},
  };
  for (const auto& [scope, heading] : tables) {
    // On a change of the key map, paste the expected table into the README.
    EXPECT_EQ(readme_table(readme.str(), heading), markdown_table(scope)) << heading;
  }
}

// Where a position past the end of its rows goes (the rows were replaced
// under it); the moves within the rows are the key tests'.
TEST(Cursor, APositionPastTheEnd) {
  Cursor c(9);
  EXPECT_FALSE(c.within(3));
  c.previous();
  EXPECT_EQ(c.at(), 8u) << "one up, not onto the rows";
  c.next(3);
  EXPECT_EQ(c.at(), 2u) << "down onto the last row";
  c = Cursor(9);
  c.page_down(5, 3);
  EXPECT_EQ(c.at(), 2u);
  c = Cursor(9);
  c.next(0);
  c.last(0);
  EXPECT_EQ(c.at(), 9u) << "no rows to move onto";
  c.clamp(4);
  EXPECT_EQ(c.at(), 3u);
  c.clamp(0);
  EXPECT_EQ(c.at(), 0u);
}

}  // namespace
}  // namespace tarrydex::tui
