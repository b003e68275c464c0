#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "term/block.hpp"
#include "term/buffer.hpp"
#include "term/clear.hpp"
#include "term/grapheme_reader.hpp"
#include "term/paragraph.hpp"
#include "term/table.hpp"
#include "term/wrap.hpp"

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

// A text of a million bytes of which only the first page can be read: the
// rest is mapped without access, so a walk beyond the first page crashes.
// Run the walk in EXPECT_EXIT to see that it stops in time.
class GuardedText {
 public:
  GuardedText() {
    page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    size_ = (kSize / page_ + 1) * page_;
    void* mem = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) std::abort();
    data_ = static_cast<char*>(mem);
    static constexpr std::string_view kWords = "lorem ipsum dolor sit amet ";
    for (std::size_t i = 0; i < page_; ++i) data_[i] = kWords[i % kWords.size()];
    if (::mprotect(data_ + page_, size_ - page_, PROT_NONE) != 0) std::abort();
  }
  ~GuardedText() { ::munmap(data_, size_); }
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;

  static constexpr std::size_t kSize = 1'000'000;
  std::string_view text() const { return {data_, kSize}; }
  // The readable start, to compare with.
  std::string_view head() const { return {data_, page_}; }

 private:
  std::size_t page_ = 0;
  std::size_t size_ = 0;
  char* data_ = nullptr;
};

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

TEST(Buffer, SetStringReadsNoFurtherThanTheColumnsItFills) {
  GuardedText guarded;
  EXPECT_EXIT(
      {
        Buffer buf(Rect{0, 0, 60, 1});
        buf.set_string(0, 0, guarded.text(), Style{}, 40);
        std::exit(buf.row_text(0) == std::string(guarded.head().substr(0, 40)) + std::string(20, ' ') ? 0
                                                                                                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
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

TEST(Paragraph, WrapDecisionsOnRunsOfBlanksWordsAndSpans) {
  struct Case {
    const char* name;
    Line line;
    std::uint16_t width;
    std::vector<std::string> rows;  // trailing blanks left out
  };
  const std::vector<Case> cases = {
      {"blanks wider than the row between words are dropped at the break",
       Line("ab" + std::string(30, ' ') + "cd"),
       10,
       {"ab", "cd"}},
      {"a word that just fits after the blanks stays on the row", Line("abc de"), 6, {"abc de"}},
      {"a long word starts the next row and breaks where rows fill",
       Line("ab cdefghijkl"),
       5,
       {"ab", "cdefg", "hijkl"}},
      {"a word across spans is one word",
       Line(std::vector<Span>{Span("abc", fg(colors::Red)), Span("defgh ij")}),
       4,
       {"abcd", "efgh", "ij"}},
      {"leading blanks wider than the row fill rows of their own", Line("      ab"), 4, {"", "  ab"}},
      {"a wide character that would cross the edge starts the next row", Line("abc漢字"), 4, {"abc", "漢字"}},
  };
  for (const Case& c : cases) {
    Paragraph p;
    p.wrap = true;
    p.lines = {c.line};
    const Buffer buf = render_paragraph(p, c.width, static_cast<std::uint16_t>(c.rows.size() + 1));
    std::vector<std::string> rows;
    for (std::string r : rows_of(buf)) {
      while (!r.empty() && r.back() == ' ') r.pop_back();
      rows.push_back(r);
    }
    std::vector<std::string> expected = c.rows;
    expected.push_back("");  // and nothing after
    EXPECT_EQ(rows, expected) << c.name;
  }

  // Blanks after the last word stay as far as they fit (seen by their colour).
  Paragraph p;
  p.wrap = true;
  p.lines = {Line(std::vector<Span>{Span("ab"), Span("     ", Style{}.bg_color(colors::Red))})};
  const Buffer buf = render_paragraph(p, 4, 2);
  EXPECT_EQ(buf.at(3, 0).bg, colors::Red);
  EXPECT_EQ(buf.at(0, 1).bg, colors::Default);
}

// Shows ASCII control characters as ^X (each byte on its own, as a filter
// must) and counts the bytes it was given.
std::size_t filtered_bytes = 0;
std::string caret_filter(std::string_view s) {
  filtered_bytes += s.size();
  std::string out;
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20) {
      out += '^';
      out += static_cast<char>(c + 0x40);
    } else {
      out += c;
    }
  }
  return out;
}

using Split = std::vector<std::pair<std::string, std::size_t>>;

// The graphemes of a prepared text as Buffer::set_string splits and keeps
// them, the text whole.
Split split_whole(std::string_view text) {
  Split out;
  std::size_t i = 0;
  while (i < text.size()) {
    const text::Cluster c = text::next_cluster(text, i);
    out.emplace_back(std::string(text::cell_symbol(text.substr(i, c.end - i))), c.width);
    i = c.end;
  }
  return out;
}

Split split_read(const TextSource& source) {
  Split out;
  GraphemeReader reader(source);
  while (auto g = reader.next()) out.emplace_back(std::string(g->text), g->width);
  return out;
}

TEST(GraphemeReader, PiecesSplitLikeTheWholeTextWhereverTheirEdgesFall) {
  // Pieces end at bytes 256, 768, 1792, ...: shifting the text moves every
  // kind of sequence (combining marks, wide and joined emoji, flags, a
  // control, CR LF, and graphemes longer than a cell keeps) across those
  // edges.
  std::string accents = "y";
  for (int i = 0; i < 40; ++i) accents += "\u0301";
  const std::string unit = "e\u0301 漢 a\x1b b👨\u200d👩\u200d👧 \r\n🇫🇷x\xff " + accents +
                           " 👨\u200d👩\u200d👧\u200d👦\u200d👨\u200d👩\u2764\uFE0F ";
  for (std::size_t shift = 0; shift < 120; ++shift) {
    std::string text(shift, 'x');
    while (text.size() < 2500) text += unit;
    SCOPED_TRACE(shift);
    EXPECT_EQ(split_read(TextSource(text, &caret_filter)), split_whole(caret_filter(text)));
    EXPECT_EQ(split_read(TextSource(text, &caret_filter).with_lead("  1. ")),
              split_whole("  1. " + caret_filter(text)));
    EXPECT_EQ(split_read(TextSource(text)), split_whole(text));
  }
}

TEST(GraphemeReader, FirstLineEndsBeforeTheLineFeedAndACarriageReturnJustBeforeIt) {
  struct Case {
    std::string text;
    std::string line;  // before filtering
  };
  const std::string pad(255, 'a');  // a CR in the last byte of the first piece
  const std::vector<Case> cases = {
      {"one\r\ntwo", "one"},        {"one\ntwo", "one"},
      {"a\rb\r\n", "a\rb"},         {"\r\nrest", ""},
      {"no break", "no break"},     {pad + "\r\nx", pad},
      {pad + "\rx\n", pad + "\rx"}, {pad + "b\r\nx", pad + "b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_read(TextSource(c.text, &caret_filter).up_to_line_end()),
              split_whole(caret_filter(c.line)))
        << c.text.size();
  }
}

TEST(Fit, CoversWhatTheColumnsShowAndReadsLittleMore) {
  struct Case {
    std::string text;
    std::size_t columns;
  };
  const std::vector<Case> cases = {
      {"abcde\u0301fgh", 5},  // the accent belongs to the last letter that fits
      {"abc漢字", 4},         // the wide one crossing the edge is not drawn
      {"ab\x1b[2Jcd", 6},     // a control shows as ^[
      {"short", 20},          // all of it
      {"👨\u200d👩\u200d👧 family", 3},
      {"x\u200b\u200b\u200by", 2},  // zero-width characters take no column
  };
  for (const Case& c : cases) {
    const std::string fitted = fit(TextSource(c.text, &caret_filter), c.columns);
    const std::string whole = caret_filter(c.text);
    EXPECT_EQ(whole.substr(0, fitted.size()), fitted) << c.text;
    Buffer a(Rect{0, 0, 30, 1}), b(Rect{0, 0, 30, 1});
    a.set_string(0, 0, fitted, Style{}, static_cast<std::uint32_t>(c.columns));
    b.set_string(0, 0, whole, Style{}, static_cast<std::uint32_t>(c.columns));
    EXPECT_EQ(a.cells(), b.cells()) << c.text;
  }

  std::string huge;
  while (huge.size() < 1'000'000) huge += "lorem ipsum dolor sit amet ";
  filtered_bytes = 0;
  const std::string fitted = fit(TextSource(huge, &caret_filter), 40);
  EXPECT_EQ(fitted, huge.substr(0, 41));
  EXPECT_LE(filtered_bytes, 256u);
}

TEST(WrapWriter, ReadsALongLineOnlyAsFarAsTheRowsItSkipsAndShows) {
  std::string huge;
  while (huge.size() < 1'000'000) huge += "lorem ipsum dolor sit amet ";
  Buffer buf(Rect{0, 0, 12, 4});
  filtered_bytes = 0;
  WrapWriter writer(Rect{0, 1, 12, 3}, buf, 2);
  writer.add_line({TextRun{TextSource(huge, &caret_filter), fg(colors::Cyan)}});
  EXPECT_TRUE(writer.full());
  // Rows of the text: "lorem ipsum", "dolor sit", "amet lorem", "ipsum dolor", "sit amet", ...
  EXPECT_EQ(rows_of(buf),
            (std::vector<std::string>{"            ", "amet lorem  ", "ipsum dolor ", "sit amet    "}));
  EXPECT_EQ(buf.at(0, 1).fg, colors::Cyan);
  const std::size_t read = filtered_bytes;
  EXPECT_LE(read, 768u);  // the first two pieces
  writer.add_line({TextRun{TextSource(huge, &caret_filter), {}}});
  EXPECT_EQ(filtered_bytes, read);  // a full area reads no further line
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
  for (std::size_t i = 0; i < n; ++i)
    t.rows.push_back(Row{{std::to_string(i), "row " + std::to_string(i)}, {}, 0});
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
  EXPECT_EQ(rows_of(buf), (std::vector<std::string>{"ID  Title   ", "            ", "6   row 6   ",
                                                    "7   row 7   ", "8   row 8   ", "9   row 9   "}));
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

// An overlay starts by blanking its box; a wide character cut by either
// edge is blanked whole, or half of it would stay behind on screen.
TEST(Clear, BlanksTheAreaAndWideCharactersCutByItsEdges) {
  Buffer buf(Rect{0, 0, 10, 2});
  buf.set_string(0, 0, "ab漢cd漢e", Style{}.bold());
  buf.set_string(0, 1, "0123456789", fg(colors::Red));
  Clear{}.render(Rect{3, 0, 4, 2}, buf);
  EXPECT_EQ(buf.row_text(0), "ab      e ");
  EXPECT_EQ(buf.row_text(1), "012    789");
  for (std::uint16_t x = 2; x < 8; ++x) {
    EXPECT_EQ(buf.at(x, 0), Cell{}) << x;
  }
  EXPECT_EQ(buf.at(1, 0).symbol, "b");
  EXPECT_TRUE(has(buf.at(1, 0).modifiers, Modifier::Bold));
  EXPECT_EQ(buf.at(7, 1).fg, colors::Red);
}

}  // namespace
}  // namespace tarrydex::term
