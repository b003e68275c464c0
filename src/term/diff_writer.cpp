/*
 * Compares two frames cell by cell and appends escape sequences and symbols for the cells that
 * differ. For each such cell the cursor is moved first, then the pen is set, then the symbol goes
 * out, and the remembered column advances by the symbol's width. The remembered cursor and pen
 * carry over between calls; an empty one means unknown and forces an absolute move or a full style
 * reset.
 */
#include "term/diff_writer.hpp"

#include <fmt/format.h>

namespace tarrydex::term {

namespace {

void append_color(std::string& out, const Color& c, bool background) {
  switch (c.kind()) {
    case Color::Kind::Default:
      out += background ? "49" : "39";
      break;
    case Color::Kind::Indexed: {
      // Indices 0 to 7 use the base codes and higher ones the bright codes: foreground 9 gives 90
      // + 1 = 91.
      int base = c.index() < 8 ? (background ? 40 : 30) : (background ? 100 : 90);
      fmt::format_to(std::back_inserter(out), "{}", base + (c.index() & 7));
      break;
    }
    case Color::Kind::Rgb:
      fmt::format_to(std::back_inserter(out), "{};2;{};{};{}", background ? 48 : 38, c.r(), c.g(), c.b());
      break;
  }
}

constexpr struct {
  Modifier mod;
  const char* code;
} kModifierCodes[] = {
    {Modifier::Bold, "1"}, {Modifier::Underline, "4"}, {Modifier::SlowBlink, "5"}, {Modifier::Reverse, "7"}};

}  // namespace

void DiffWriter::invalidate() {
  cx_.reset();
  cy_.reset();
  pen_.reset();
}

void DiffWriter::move_to(std::uint16_t x, std::uint16_t y, std::string& out) {
  // Forward on the same row a relative move is enough: from column 3 to 7 it is 4C. A move to the
  // left falls through to the forms below.
  if (cx_ && cy_ && *cy_ == y) {
    if (*cx_ == x) return;
    if (*cx_ < x) {
      std::uint16_t n = static_cast<std::uint16_t>(x - *cx_);
      if (n == 1) {
        out += "\x1b[C";
      } else {
        fmt::format_to(std::back_inserter(out), "\x1b[{}C", n);
      }
      cx_ = x;
      return;
    }
  }
  // Only the row has to be known here, since the carriage return settles the column. This still
  // works after a write into the last column, which forgets cx_ but keeps cy_.
  if (x == 0 && cy_ && *cy_ + 1 == y) {
    out += "\r\n";  // output post-processing is off in raw mode: LF only moves down
  } else if (x == 0) {
    fmt::format_to(std::back_inserter(out), "\x1b[{}H", y + 1);
  } else {
    fmt::format_to(std::back_inserter(out), "\x1b[{};{}H", y + 1, x + 1);
  }
  cx_ = x;
  cy_ = y;
}

void DiffWriter::set_pen(const Cell& cell, std::string& out) {
  if (pen_ && pen_->fg == cell.fg && pen_->bg == cell.bg && pen_->modifiers == cell.modifiers) return;
  std::string codes;
  auto add = [&codes](const char* c) {
    if (!codes.empty()) codes += ';';
    codes += c;
  };
  // An attribute can only be switched off by a reset, which also resets the colours.
  const bool reset = !pen_ || (pen_->modifiers & ~cell.modifiers) != Modifier::None;
  // After the reset the comparison starts from a default pen, so attributes and colours that stay
  // are sent again: bold with colour 1 to plain with colour 1 gives 0;31.
  Pen from = reset ? Pen{} : *pen_;
  if (reset) add("0");
  for (const auto& [mod, code] : kModifierCodes) {
    if (has(cell.modifiers, mod) && !has(from.modifiers, mod)) add(code);
  }
  if (cell.fg != from.fg) {
    if (!codes.empty()) codes += ';';
    append_color(codes, cell.fg, false);
  }
  if (cell.bg != from.bg) {
    if (!codes.empty()) codes += ';';
    append_color(codes, cell.bg, true);
  }
  out += "\x1b[";
  out += codes;
  out += 'm';
  pen_ = Pen{cell.fg, cell.bg, cell.modifiers};
}

void DiffWriter::diff(const Buffer& prev, const Buffer& next, std::string& out) {
  const Rect& a = next.area();
  // With differing areas every cell is written, and prev is not indexed outside its bounds.
  const bool comparable = prev.area() == a;
  for (std::uint32_t y = a.y; y < a.bottom(); ++y) {
    for (std::uint32_t x = a.x; x < a.right(); ++x) {
      const auto cx = static_cast<std::uint16_t>(x);
      const auto cy = static_cast<std::uint16_t>(y);
      const Cell& n = next.at(cx, cy);
      if (n.width == 0) continue;  // the wide grapheme before it draws this column
      if (comparable && prev.at(cx, cy) == n) continue;
      move_to(cx, cy, out);
      set_pen(n, out);
      out += n.symbol;
      const std::uint32_t after = x + n.width;
      if (after >= a.right()) {
        cx_.reset();  // the terminal's pending-wrap state differs between terminals
      } else {
        cx_ = static_cast<std::uint16_t>(after);
      }
    }
  }
}

void DiffWriter::full(const Buffer& next, std::string& out) {
  // The style reset goes before the erase because many terminals fill erased cells with the
  // current background.
  out += "\x1b[0m\x1b[2J";
  cx_.reset();
  cy_.reset();
  pen_ = Pen{};
  // The cleared screen equals a blank buffer, so cells that are blank in next cost no bytes.
  diff(Buffer(next.area()), next, out);
}

}  // namespace tarrydex::term
