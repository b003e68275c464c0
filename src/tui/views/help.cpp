/*
 * Draws a centred box over the frame that lists the keys of the current view, then those of the
 * waiting scope. `render_help` collects both tables first, because the key column and the box size
 * depend on the widest entry of either, then clears the box, draws the framed text and writes the
 * titles over the border.
 */
#include "tui/views/help.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/text_width.hpp"
#include "term/block.hpp"
#include "term/clear.hpp"
#include "term/paragraph.hpp"
#include "tui/keymap.hpp"
#include "tui/views/cells.hpp"

namespace tarrydex::tui::views {
namespace {

using term::Line;
using term::Span;
using term::Style;

constexpr std::string_view kListTitle = " Keys: list ";
constexpr std::string_view kDetailTitle = " Keys: detail ";
constexpr std::string_view kCloseHint = " any key closes ";

// A help line's keys and their label.
struct Entry {
  std::string keys;
  // Only a view: the help table's own strings must outlive the entry.
  std::string_view text;
};
std::vector<Entry> entries(KeyScope scope) {
  std::vector<Entry> out;
  for (const HelpLine& line : help_lines(scope)) out.push_back({keys_label(line), line.text});
  return out;
}

std::string padded(std::string_view s, std::size_t columns) {
  std::string out(s);
  // Measured in display columns, not bytes: `↑` takes three bytes but fills one column. A wider
  // text is left uncut.
  const std::size_t w = text::display_width(s);
  if (w < columns) out.append(columns - w, ' ');
  return out;
}

void add_keys(term::Text& lines, const std::vector<Entry>& keys, std::size_t key_columns) {
  const Style key_style = term::fg(term::colors::Cyan).bold();
  for (const Entry& k : keys) {
    lines.push_back(Line(std::vector<Span>{Span(" " + padded(k.keys, key_columns) + "  ", key_style),
                                           Span(std::string(k.text) + " ")}));
  }
}

}  // namespace

void render_help(term::Frame& frame, const State& state) {
  const bool detail = state.view.kind == View::Kind::Detail;
  const std::vector<Entry> keys = entries(detail ? KeyScope::Detail : KeyScope::List);
  const std::vector<Entry> waiting = entries(KeyScope::Waiting);
  std::size_t key_columns = 0;
  for (const auto* table : {&keys, &waiting}) {
    for (const Entry& k : *table) key_columns = std::max(key_columns, text::display_width(k.keys));
  }

  term::Paragraph body;
  add_keys(body.lines, keys, key_columns);
  body.lines.emplace_back("");
  body.lines.emplace_back(fmt::format(" {}:", scope_title(KeyScope::Waiting)), views::kDim);
  add_keys(body.lines, waiting, key_columns);

  const std::string_view title = detail ? kDetailTitle : kListTitle;
  // Title and hint set a minimum: for the list, 12 + 16 + 2 gives 30 columns inside and a box 32
  // wide, which on an 80-column area starts 24 columns in.
  std::size_t inner = text::display_width(title) + text::display_width(kCloseHint) + 2;
  for (const Line& line : body.lines) inner = std::max(inner, line.width());
  const term::Rect area = frame.area();
  const auto width = static_cast<std::uint16_t>(std::min<std::size_t>(inner + 2, area.width));
  const auto height = static_cast<std::uint16_t>(std::min<std::size_t>(body.lines.size() + 2, area.height));
  const term::Rect box{static_cast<std::uint16_t>(area.x + (area.width - width) / 2),
                       static_cast<std::uint16_t>(area.y + (area.height - height) / 2), width, height};
  // Too small for its own border; leaving here also keeps `room` below from wrapping around zero.
  if (box.width < 2 || box.height < 2) return;

  frame.render(term::Clear{}, box);
  const Style frame_style = term::fg(views::kAccentOrange);
  body.block = term::Block{term::Borders::All, frame_style, {}};
  frame.render(body, box);
  // The titles stand in the frame's top and bottom lines, as far as they fit.
  term::Buffer& buf = frame.buffer();
  const std::uint32_t room = box.width - 2u;
  buf.set_string(box.x + 1, box.y, title, frame_style.bold(), room);
  const std::size_t hint = text::display_width(kCloseHint);
  // The hint is written whole or not at all. In a box 32 wide it starts 14 columns from the left
  // edge and leaves two columns of border at the right.
  if (hint + 1 <= room) {
    buf.set_string(static_cast<std::uint16_t>(box.right() - 2 - hint),
                   static_cast<std::uint16_t>(box.bottom() - 1), kCloseHint, frame_style);
  }
}

}  // namespace tarrydex::tui::views
