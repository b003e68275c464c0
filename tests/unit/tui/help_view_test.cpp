// The key help over the list and the detail view: a framed box centred on
// the screen that names every key of the view, closed by any key, which
// then does nothing else.
#include <gtest/gtest.h>

#include <string>

#include "tui/keymap.hpp"
#include "tui/views/banner.hpp"
#include "unit/tui/app_session.hpp"
#include "unit/tui/fixtures.hpp"

namespace tarrydex::tui {
namespace {

using namespace testing;

struct Box {
  int top = -1, bottom = -1, left = -1, right = -1;
};

// Where the frame's corners are on screen.
Box find_box(const AppSession& s) {
  Box b;
  const term::Buffer& buf = s.terminal.frame();
  for (std::uint16_t y = 0; y < buf.area().height; ++y) {
    const int l = column_of(buf, y, "┌");
    const int r = column_of(buf, y, "┐");
    if (l >= 0 && r > l) {
      b.top = y;
      b.left = l;
      b.right = r;
    }
    if (column_of(buf, y, "└") >= 0) b.bottom = y;
  }
  return b;
}

// The text inside the frame on row y.
std::string inside(const AppSession& s, const Box& box, int y) {
  std::string out;
  for (int x = box.left + 1; x < box.right; ++x)
    out += s.terminal.frame().at(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)).symbol;
  return out;
}

// Each key on a line of its own in the box, with what it does.
void expect_keys_listed(const AppSession& s, const Box& box, KeyScope scope) {
  for (const HelpLine& k : help_lines(scope)) {
    const std::string keys = keys_label(k);
    bool found = false;
    for (int y = box.top + 1; y < box.bottom && !found; ++y) {
      const std::string line = inside(s, box, y);
      found = line.starts_with(" " + keys + " ") && line.find(k.text) != std::string::npos;
    }
    EXPECT_TRUE(found) << keys << ": " << k.text << "\n" << s.text();
  }
}

TEST(HelpView, OverTheListCentredWithEveryKeyAndTheNextKeyOnlyClosesIt) {
  AppSession s(120, 30);
  s.service.ideas = seed_ideas();
  s.start();
  const std::string before = s.text();
  s.press("?");
  const Box box = find_box(s);
  ASSERT_GE(box.top, 0) << s.text();
  EXPECT_NE(s.row(static_cast<std::uint16_t>(box.top)).find("┌ Keys: list ─"), std::string::npos);
  EXPECT_NE(s.row(static_cast<std::uint16_t>(box.bottom)).find("─ any key closes ─┘"), std::string::npos);
  // Centred: as much room on either side, give or take the odd column.
  EXPECT_LE(std::abs(box.left - (119 - box.right)), 1) << s.text();
  EXPECT_LE(std::abs(box.top - (29 - box.bottom)), 1) << s.text();
  expect_keys_listed(s, box, KeyScope::List);
  expect_keys_listed(s, box, KeyScope::Waiting);
  EXPECT_TRUE(s.shows("While waiting for the service:"));
  // Drawn over the list, which shows around it.
  EXPECT_EQ(s.row(0), before.substr(0, before.find('\n')));
  EXPECT_TRUE(s.row(29).starts_with(footer_row(KeyScope::List)));

  s.press("j");
  EXPECT_EQ(s.text(), before) << "j closed the help and moved nothing";
  s.press("?");
  s.press("q");
  EXPECT_EQ(s.text(), before) << "q closed the help and did not quit";
  s.press("?");
  EXPECT_FALSE(s.press("\x03")) << "Control-c still quits";
}

TEST(HelpView, OverTheDetailView) {
  AppSession s(100, 24);
  s.service.ideas = seed_ideas();
  s.start();
  s.press("\r");
  const std::string before = s.text();
  s.press("?");
  const Box box = find_box(s);
  ASSERT_GE(box.top, 0) << s.text();
  EXPECT_NE(s.row(static_cast<std::uint16_t>(box.top)).find("┌ Keys: detail ─"), std::string::npos);
  expect_keys_listed(s, box, KeyScope::Detail);
  s.press("\x1b");
  EXPECT_EQ(s.text(), before) << "Esc closed the help and stayed in the detail view";
  s.press("\x1b");
  EXPECT_TRUE(s.shows("sorted by")) << s.text();
  EXPECT_FALSE(s.press("q"));
}

TEST(HelpView, ASmallScreenCutsTheBoxButKeepsItsFrame) {
  AppSession s(30, 12);
  s.start();
  s.press("?");
  const Box box = find_box(s);
  EXPECT_EQ(box.top, 0) << s.text();
  EXPECT_EQ(box.bottom, 11);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 29);
  EXPECT_TRUE(s.row(0).starts_with("┌ Keys: list ─")) << s.text();
  EXPECT_TRUE(s.press("q")) << "q only closes the help";
  EXPECT_FALSE(s.press("q"));
}

}  // namespace
}  // namespace tarrydex::tui
