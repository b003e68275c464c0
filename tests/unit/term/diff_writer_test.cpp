// The writer's output is checked by playing it into a real terminal emulator
// and comparing every cell with the frame it was meant to show.
#include "term/diff_writer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/screen.hpp"

namespace tarrydex::term {
namespace {

using testing::Screen;
using testing::ScreenColor;

ScreenColor expected_color(const Color& c) {
  switch (c.kind()) {
    case Color::Kind::Default:
      return {};
    case Color::Kind::Indexed:
      return ScreenColor::indexed(c.index());
    case Color::Kind::Rgb:
      return ScreenColor::rgb(c.r(), c.g(), c.b());
  }
  return {};
}

void expect_screen_shows(const Screen& screen, const Buffer& buf, const std::string& when) {
  for (std::uint16_t y = 0; y < buf.area().height; ++y) {
    EXPECT_EQ(screen.row_text(y), buf.row_text(y)) << when << ", row " << y;
    for (std::uint16_t x = 0; x < buf.area().width; ++x) {
      const Cell& want = buf.at(x, y);
      if (want.width == 0) continue;
      auto got = screen.cell(y, x);
      SCOPED_TRACE(when + ", cell " + std::to_string(x) + "," + std::to_string(y));
      EXPECT_EQ(got.fg, expected_color(want.fg)) << testing::to_string(got.fg);
      EXPECT_EQ(got.bg, expected_color(want.bg)) << testing::to_string(got.bg);
      EXPECT_EQ(got.bold, has(want.modifiers, Modifier::Bold));
      EXPECT_EQ(got.underline, has(want.modifiers, Modifier::Underline));
      EXPECT_EQ(got.blink, has(want.modifiers, Modifier::SlowBlink));
      EXPECT_EQ(got.reverse, has(want.modifiers, Modifier::Reverse));
    }
  }
}

TEST(DiffWriter, SuccessiveFramesShowExactlyOnTheEmulator) {
  const Rect area{0, 0, 20, 5};
  Screen screen(area.height, area.width);
  DiffWriter writer;
  Buffer prev(area), next(area);
  std::string out;

  // Frame 1: styles of every kind, a wide character, text up to the last column.
  next.set_string(0, 0, "bold", Style{}.bold());
  next.set_string(5, 0, "rgb", fg(Color::rgb(231, 144, 65)).bg_color(colors::DarkGray));
  next.set_string(9, 0, "漢字", fg(colors::Green).underline());
  next.set_string(14, 0, "blink", Style{}.slow_blink().reversed());
  next.set_string(0, 4, "edge to the last col", fg(colors::White));
  next.set_string(0, 2, "plain", Style{});
  writer.full(next, out);
  screen.feed(out);
  expect_screen_shows(screen, next, "first frame");

  // Frame 2: attributes switched off, a wide character replaced by narrow
  // ones and the other way round, text moved between rows.
  std::swap(prev, next);
  next.clear();
  next.set_string(0, 0, "bold", Style{});
  next.set_string(5, 0, "rgb", fg(Color::rgb(139, 94, 60)));
  next.set_string(9, 0, "ab字", fg(colors::Green).underline());
  next.set_string(0, 2, "漢plain", Style{}.bold());
  next.set_string(0, 3, "x", fg(colors::Cyan));
  next.set_string(19, 3, "y", fg(colors::Cyan));
  next.set_string(0, 4, "edge to the last col", fg(colors::White));
  out.clear();
  writer.diff(prev, next, out);
  screen.feed(out);
  expect_screen_shows(screen, next, "second frame");
  EXPECT_EQ(out.find("edge"), std::string::npos) << "an unchanged row is not written again";

  // Frame 3: nothing changed, nothing written.
  std::swap(prev, next);
  next = prev;
  out.clear();
  writer.diff(prev, next, out);
  EXPECT_EQ(out, "");
}

TEST(DiffWriter, OneChangedCellCostsOneMoveAndItsText) {
  Buffer prev(Rect{0, 0, 80, 24}), next(Rect{0, 0, 80, 24});
  std::string out;
  DiffWriter writer;
  writer.full(prev, out);
  next.set_string(40, 10, "z", Style{});
  out.clear();
  writer.diff(prev, next, out);
  EXPECT_EQ(out, "\x1b[11;41Hz");
  // The cursor is tracked: a change further along the same row moves forward.
  std::swap(prev, next);
  next = prev;
  next.set_string(45, 10, "w", Style{});
  out.clear();
  writer.diff(prev, next, out);
  EXPECT_EQ(out, "\x1b[4Cw");
}

}  // namespace
}  // namespace tarrydex::term
