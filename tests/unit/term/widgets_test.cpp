#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/term/block.hpp"
#include "tui/term/buffer.hpp"
#include "tui/term/paragraph.hpp"
#include "tui/term/table.hpp"

namespace tarrydex::term {
namespace {

std::vector<std::string> rows_of(const Buffer& buf) {
  std::vector<std::string> out;
  for (std::uint16_t y = 0; y < buf.area().height; ++y) out.push_back(buf.row_text(y));
  return out;
}

Buffer render_paragraph(const Paragraph& p, std::uint16_t w, std::uint16_t h) {
  Buffer buf(Rect{0, 0, w, h});
  p.render(buf.area(), buf);
  return buf;
}

TEST(Buffer, WideGraphemesTakeTwoCellsAndControlsNone) {
  Buffer buf(Rect{0, 0, 9, 1});
  std::uint16_t end = buf.set_string(0, 0, "a漢\x1b[31me\u0301", Style{});
  EXPECT_EQ(buf.row_text(0), "a漢[31me\u0301 ");  // the ESC is dropped, the accent joins its letter
  EXPECT_EQ(end, 8);
  EXPECT_EQ(buf.at(1, 0).width, 2);
  EXPECT_EQ(buf.at(2, 0).width, 0);
  Buffer narrow(Rect{0, 0, 2, 1});
  EXPECT_EQ(narrow.set_string(0, 0, "a漢", Style{}), 1);  // the wide one does not fit half
  EXPECT_EQ(narrow.row_text(0), "a ");
  // Writing over the right half of a wide grapheme blanks its left half.
  Buffer over(Rect{0, 0, 3, 1});
  over.set_string(0, 0, "漢", Style{});
  over.set_string(1, 0, "x", Style{});
  EXPECT_EQ(over.row_text(0), " x ");
  EXPECT_EQ(over.at(0, 0).width, 1);
  // And over its left half, the orphaned right half becomes a blank.
  over.set_string(0, 0, "漢", Style{});
  over.set_string(0, 0, "y", Style{});
  EXPECT_EQ(over.row_text(0), "y  ");
  EXPECT_EQ(over.at(1, 0).width, 1);
}

TEST(Paragraph, WordWrapKeepsLeadingBlanksAndBreaksLongWords) {
  Paragraph p;
  p.wrap = true;
  p.lines = {Line("  1. alpha beta gamma"), Line("abcdefghijklmnopqrstuvw end"), Line(""), Line("x   y")};
  auto buf = render_paragraph(p, 10, 8);
  EXPECT_EQ(rows_of(buf), (std::vector<std::string>{
                              "  1. alpha",
                              "beta gamma",
                              "abcdefghij",
                              "klmnopqrst",
                              "uvw end   ",
                              "          ",
                              "x   y     ",
                              "          ",
                          }));
}

TEST(Text, SplitsAtLineFeedsDroppingTheCarriageReturnBeforeOne) {
  auto texts = [](const std::string& s) {
    std::vector<std::string> out;
    for (const Line& l : text_from_lines(s)) out.push_back(l.spans.at(0).content);
    return out;
  };
  EXPECT_EQ(texts("a\r\nb\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(texts("a\n\nb\r"), (std::vector<std::string>{"a", "", "b\r"}));
  EXPECT_EQ(texts(""), std::vector<std::string>{});
}

TEST(Paragraph, ScrollCountsWrappedRowsAndStylesSurviveWrapping) {
  Paragraph p;
  p.wrap = true;
  p.scroll = 2;
  p.lines = {Line("one two three"), Line(std::vector<Span>{Span("red", fg(colors::Red)), Span(" plain")})};
  auto buf = render_paragraph(p, 5, 3);
  // Rows before scrolling: "one", "two", "three", "red", "plain".
  EXPECT_EQ(rows_of(buf), (std::vector<std::string>{"three", "red  ", "plain"}));
  EXPECT_EQ(buf.at(0, 1).fg, colors::Red);
  EXPECT_EQ(buf.at(0, 2).fg, colors::Default);

  p.scroll = 50;  // past the end: empty, not clamped
  EXPECT_EQ(rows_of(render_paragraph(p, 5, 3)), (std::vector<std::string>{"     ", "     ", "     "}));
}

TEST(Paragraph, WithoutWrapLinesAreCutAtTheRightEdge) {
  Paragraph p;
  p.lines = {Line(std::vector<Span>{Span(" Search: ", fg(colors::Cyan).bold()), Span("a long query"),
                                    Span("_", fg(colors::White).slow_blink())})};
  p.block = Block::bottom_border();
  auto buf = render_paragraph(p, 14, 3);
  EXPECT_EQ(rows_of(buf), (std::vector<std::string>{" Search: a lon", "              ", "──────────────"}));
  EXPECT_TRUE(has(buf.at(1, 0).modifiers, Modifier::Bold));
  EXPECT_FALSE(has(buf.at(9, 0).modifiers, Modifier::Bold));
  auto wide = render_paragraph(Paragraph{{Line("  漢字漢字 end")}, {}, false, 0, {}}, 7, 1);
  EXPECT_EQ(wide.row_text(0), "  漢字 ");  // the third wide character would straddle the edge
}

Table make_table(std::size_t n) {
  Table t;
  t.header = Row{{"ID", "Title"}, Style{}.bold(), 1};
  for (std::size_t i = 0; i < n; ++i) t.rows.push_back(Row{{std::to_string(i), "row " + std::to_string(i)}, {}, 0});
  t.widths = {Constraint::length(3), Constraint::min(1)};
  t.highlight_style = Style{}.bg_color(colors::DarkGray).bold();
  return t;
}

TEST(Table, SelectionBelowTheVisibleRowsScrollsJustEnough) {
  Table t = make_table(20);
  Buffer buf(Rect{0, 0, 12, 6});  // header, margin, 4 rows
  TableState state;
  state.selected = 9;
  t.render(buf.area(), buf, state);
  EXPECT_EQ(state.offset, 6u);
  EXPECT_EQ(rows_of(buf), (std::vector<std::string>{"ID  Title   ", "            ", "6   row 6   ", "7   row 7   ",
                                                    "8   row 8   ", "9   row 9   "}));
  EXPECT_EQ(buf.at(0, 5).bg, colors::DarkGray);  // the highlight covers the whole row width
  EXPECT_EQ(buf.at(11, 5).bg, colors::DarkGray);
  EXPECT_EQ(buf.at(0, 4).bg, colors::Default);

  // Moving up inside the window keeps the offset; above it, the offset follows.
  state.selected = 7;
  buf.clear();
  t.render(buf.area(), buf, state);
  EXPECT_EQ(state.offset, 6u);
  state.selected = 2;
  buf.clear();
  t.render(buf.area(), buf, state);
  EXPECT_EQ(state.offset, 2u);
  EXPECT_EQ(buf.row_text(2), "2   row 2   ");
  // A selection past the end is clamped to the last row.
  state = TableState{100, 0};
  buf.clear();
  t.render(buf.area(), buf, state);
  EXPECT_EQ(state.offset, 16u);
  EXPECT_EQ(buf.at(0, 5).bg, colors::DarkGray);
}

TEST(Table, WithoutStateNothingScrollsOrIsHighlighted) {
  Table t = make_table(20);
  t.rows[9].style = Style{}.bg_color(colors::DarkGray);  // how a view marks a row itself
  Buffer buf(Rect{0, 0, 12, 6});
  t.render(buf.area(), buf);
  EXPECT_EQ(buf.row_text(2), "0   row 0   ");
  EXPECT_EQ(buf.row_text(5), "3   row 3   ");
  for (std::uint16_t y = 0; y < 6; ++y) EXPECT_EQ(buf.at(0, y).bg, colors::Default) << y;
}

TEST(Table, CellsShowTheirFirstLineCutToTheColumnIncludingWideCharacters) {
  Table t;
  t.widths = {Constraint::length(4), Constraint::length(5), Constraint::length(3)};
  t.rows.push_back(Row{{"ab\ncd", "漢字漢字", "x"}, {}, 0});
  t.rows.push_back(Row{{"1234567", "a漢字b", TableCell("done", fg(colors::Green))}, {}, 0});
  Buffer buf(Rect{0, 0, 15, 2});
  t.render(buf.area(), buf);
  EXPECT_EQ(rows_of(buf), (std::vector<std::string>{"ab   漢字  x   ", "1234 a漢字 don "}));
  // Column two starts at x=5; its wide characters occupy two cells each.
  EXPECT_EQ(buf.at(5, 0).symbol, "漢");
  EXPECT_EQ(buf.at(6, 0).width, 0);
  EXPECT_EQ(buf.at(9, 0).symbol, " ");  // a third wide one would cross the column edge
  EXPECT_EQ(buf.at(11, 1).fg, colors::Green);
}

}  // namespace
}  // namespace tarrydex::term
