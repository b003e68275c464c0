// A small program on the terminal toolkit for the screen harness tests: it
// draws styled text, a scrolling table and the last key it decoded, and can
// leave by every path the toolkit must survive.
//   q / Ctrl+C  quit normally, then print "bye" on the main screen
//   e           end the loop with an error
//   s  a  t     crash: SIGSEGV, abort(), an uncaught exception
//   o           crash: a stack overflow (SIGSEGV on a stack with no room left)
//   Up / Down   move the table's selection
//   y           write an OSC 52 clipboard escape outside the frame
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "term/term.hpp"

namespace term = tarrydex::term;
using tarrydex::Error;
using tarrydex::Status;

namespace {

struct DemoState {
  std::string last_key = "none";
  term::TableState table;
  std::size_t rows = 100;
};

void render(term::Frame& f, DemoState& st) {
  using term::Constraint;
  auto parts = term::Layout::vertical({Constraint::length(3), Constraint::min(5), Constraint::length(1)})
                   .split(f.area());

  term::Paragraph head;
  head.lines = {
      term::Line(std::vector<term::Span>{
          {"Hello", term::Style{}.bold()},
          {" "},
          {"RGB", term::fg(term::Color::rgb(231, 144, 65))},
          {" "},
          {"Blink", term::fg(term::colors::White).slow_blink()},
          {" "},
          {"Under", term::Style{}.underline()},
          {" "},
          {"漢字", term::fg(term::colors::Green)},
      }),
      term::Line(fmt::format("last key: {}  size {}x{}  pid={}", st.last_key, f.area().width, f.area().height,
                             static_cast<long>(::getpid()))),
  };
  head.block = term::Block::bottom_border();
  f.render(head, parts[0]);

  term::Table table;
  table.header = term::Row{{"#", "Name", "Note"}, term::fg(term::Color::rgb(231, 144, 65)).bold(), 1};
  table.rows.reserve(st.rows);
  for (std::size_t i = 0; i < st.rows; ++i) {
    term::Row& row = table.rows.emplace_back();
    row.cells.reserve(3);
    std::string n = std::to_string(i);
    row.cells.emplace_back(n);
    row.cells.emplace_back("row " + n);
    row.cells.emplace_back("first line\nsecond line");
  }
  table.widths = {Constraint::length(5), Constraint::percentage(50), Constraint::length(12)};
  table.highlight_style = term::Style{}.bg_color(term::colors::DarkGray).bold();
  f.render(table, parts[1], st.table);

  term::Paragraph footer;
  footer.lines = {term::Line(" q:quit  e:error  s/a/t:crash ", term::fg(term::colors::DarkGray))};
  f.render(footer, parts[2]);
}

// A store to an unmapped page: a real SIGSEGV (a null pointer would be
// stopped by the undefined-behaviour sanitizer before it faults).
[[noreturn]] void crash_segv() {
  auto* volatile p = reinterpret_cast<volatile int*>(std::uintptr_t{64});
  *p = 1;
  std::abort();
}

// Recursion that cannot be turned into a loop, until the stack runs out.
[[noreturn]] void overflow_stack(volatile char* previous) {
  volatile char frame[4096];
  frame[0] = previous != nullptr ? previous[0] : 1;
  overflow_stack(frame);
}

Status run(term::Terminal& terminal, DemoState& st) {
  for (;;) {
    if (Status s = terminal.draw([&](term::Frame& f) { render(f, st); }); !s) return s;
    auto ev = terminal.poll_event(std::chrono::milliseconds(100));
    if (!ev) return std::move(ev).error();
    if (!ev->has_value()) continue;
    const auto* key = std::get_if<term::KeyEvent>(&**ev);
    if (key == nullptr) continue;  // resize: the next draw picks up the size
    st.last_key = term::describe(*key);
    if (key->is_char(U'q') || (key->is_char(U'c') && has(key->modifiers, term::KeyModifiers::Control)))
      return {};
    if (key->is_char(U'e')) return Error("the demo was asked to fail");
    if (key->is_char(U'y')) {
      if (Status s = terminal.write_raw("\x1b]52;c;ZGVtbw==\x07"); !s) return s;
    }
    if (key->is_char(U's')) crash_segv();
    if (key->is_char(U'o')) overflow_stack(nullptr);
    if (key->is_char(U'a')) std::abort();
    if (key->is_char(U't')) throw std::runtime_error("uncaught on purpose");
    if (key->code == term::KeyCode::Down) st.table.selected = st.table.selected ? *st.table.selected + 1 : 0;
    if (key->code == term::KeyCode::Up && st.table.selected && *st.table.selected > 0) --*st.table.selected;
  }
}

}  // namespace

int main(int argc, char** argv) {
  DemoState st;
  if (argc > 1) st.rows = std::strtoul(argv[1], nullptr, 10);
  term::Terminal terminal = term::Terminal::init();
  Status result = run(terminal, st);
  terminal.restore();
  if (!result) {
    std::fputs(result.error().report().c_str(), stderr);
    return 1;
  }
  std::puts("bye");
  return 0;
}
