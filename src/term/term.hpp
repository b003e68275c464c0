// The terminal toolkit in one include. How the pieces fit:
//
//   auto terminal = term::Terminal::init();          // /dev/tty: raw mode, alternate screen
//   // or term::Terminal::over(memory_backend) in a test
//   terminal.draw([&](term::Frame& f) {               // one frame, only changes written
//     auto parts = term::Layout::vertical(
//         {Constraint::length(3), Constraint::min(5), Constraint::length(1)}).split(f.area());
//     f.render(paragraph, parts[0]);                  // widgets: pure (area, data) -> buffer
//     f.render(table, parts[1], table_state);
//     f.buffer().set_string(x, y, "text", style);     // direct styled writes
//   });
//   auto ev = terminal.poll_event(100ms);             // Result<optional<Event>>
//   terminal.write_raw(osc52);                        // bytes outside the frame
//   terminal.restore();                               // also done by the destructor
//
// style.hpp     Color (16-colour palette, RGB), Modifier, Style
// buffer.hpp    Rect, Cell, Buffer (graphemes and display widths)
// text.hpp      Span, Line, Text
// layout.hpp    Constraint, Layout, how space is shared
// paragraph.hpp Paragraph (cut or word wrap, scroll)
// grapheme_reader.hpp  GraphemeReader, fit: long texts read (and filtered) only as far as they show
// wrap.hpp      WrapWriter: word wrap streamed line by line, for texts too long to copy
// block.hpp     Block (borders, the bottom one for title regions)
// table.hpp     Table, Row, TableCell, TableState (selection kept visible)
// input.hpp     KeyEvent, ResizeEvent, KeyDecoder
// backend.hpp   Backend: the screen and input a Terminal runs over
// tty_backend.hpp     TtyBackend: the controlling terminal
// memory_backend.hpp  MemoryBackend: a screen in memory with scripted input, for tests
// terminal.hpp  Terminal, Frame
#pragma once

#include "term/backend.hpp"
#include "term/block.hpp"
#include "term/buffer.hpp"
#include "term/grapheme_reader.hpp"
#include "term/input.hpp"
#include "term/layout.hpp"
#include "term/paragraph.hpp"
#include "term/style.hpp"
#include "term/table.hpp"
#include "term/terminal.hpp"
#include "term/text.hpp"
#include "term/wrap.hpp"
