// Figures of the terminal toolkit beside their targets:
//  - building one frame of a 10,000-row table on a 200x60 screen (the whole
//    row list is rebuilt every frame, as the application does);
//  - bytes written after moving the selection by one row, and for a frame
//    that changed nothing;
//  - the CPU an idle program on the toolkit uses, over 10 s in a pty.
// Usage: term_bench [idle-seconds]
#include <fmt/format.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/pty.hpp"
#include "term/diff_writer.hpp"
#include "term/layout.hpp"
#include "term/paragraph.hpp"
#include "term/table.hpp"
#include "term/terminal.hpp"

namespace term = tarrydex::term;
using Clock = std::chrono::steady_clock;

namespace {

struct Item {
  std::string uuid, title, priority, status, created;
};

std::vector<Item> make_items(std::size_t n) {
  std::vector<Item> items;
  items.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    items.push_back(Item{fmt::format("{:08x}-aaaa-bbbb-cccc-{:012x}", i * 2654435761u % 0xFFFFFFFFu, i),
                         fmt::format("Idea number {} about something worth doing soon", i),
                         i % 3 == 0 ? "high" : (i % 3 == 1 ? "medium" : "low"), i % 2 ? "refined" : "-",
                         "2026-01-02T10:00:00Z"});
  }
  return items;
}

// One frame shaped like the list view: header, table, footer.
void build_frame(term::Buffer& buf, const std::vector<Item>& items, std::size_t selected) {
  using term::Constraint;
  buf.clear();
  auto parts = term::Layout::vertical({Constraint::length(9), Constraint::min(5), Constraint::length(1)})
                   .split(buf.area());
  term::Paragraph header;
  for (int i = 0; i < 5; ++i)
    header.lines.emplace_back("  banner line", term::fg(term::Color::rgb(231, 144, 65)).bold());
  header.lines.emplace_back("");
  header.lines.emplace_back("  ╭──────────╮ ╭──────────╮");
  header.lines.emplace_back("  │ Open (1) │ │ Done (0) │   sorted by smart");
  header.lines.emplace_back("──╯          ╰─╰──────────╯────────────────────────────────────────");
  header.render(parts[0], buf);

  term::Table table;
  table.header = term::Row{
      {"UUID", "Title", "Priority", "Status", "Created"}, term::fg(term::Color::rgb(231, 144, 65)).bold(), 1};
  table.rows.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    term::Style row_style =
        i == selected ? term::Style{}.bg_color(term::colors::DarkGray).bold() : term::Style{};
    term::Row& row = table.rows.emplace_back();
    row.style = row_style;
    row.cells.reserve(5);
    row.cells.emplace_back(std::string_view(it.uuid).substr(0, 8));
    row.cells.emplace_back(it.title);
    row.cells.emplace_back(it.priority);
    row.cells.emplace_back(it.status);
    row.cells.emplace_back(std::string_view(it.created).substr(0, 10));
  }
  table.widths = {Constraint::length(10), Constraint::percentage(50), Constraint::length(10),
                  Constraint::length(12), Constraint::length(12)};
  term::TableState state{selected, 0};
  table.render(parts[1], buf, state);

  term::Paragraph footer;
  footer.lines = {term::Line(
      std::vector<term::Span>{{" Tab:tabs  j/k:nav  Enter:view  d:done  s:sort  /:search  r:refresh  q:quit ",
                               term::fg(term::colors::DarkGray)},
                              {"10000 ideas loaded", term::fg(term::colors::Yellow)}})};
  footer.render(parts[2], buf);
}

double thread_cpu_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int idle_seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const auto items = make_items(10000);
  const term::Rect area{0, 0, 200, 60};
  term::Buffer prev(area), next(area);

  // Frame build time.
  const int frames = 300;
  for (int i = 0; i < 20; ++i) build_frame(next, items, 30);
  // CPU time of this thread is the figure: wall time also counts whatever
  // else the machine runs. Both are printed.
  auto t0 = Clock::now();
  const double c0 = thread_cpu_ms();
  for (int i = 0; i < frames; ++i) build_frame(next, items, static_cast<std::size_t>(30 + i % 2));
  const double frame_ms = (thread_cpu_ms() - c0) / frames;
  const double frame_wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / frames;

  // Bytes: selection moved by one row inside the visible rows, then scrolled.
  term::DiffWriter writer;
  std::string out;
  build_frame(prev, items, 30);
  writer.full(prev, out);
  out.clear();
  build_frame(next, items, 31);
  writer.diff(prev, next, out);
  const std::size_t move_bytes = out.size();
  std::swap(prev, next);
  out.clear();
  build_frame(next, items, 31);
  writer.diff(prev, next, out);
  const std::size_t unchanged_bytes = out.size();
  // The table shows 48 rows (60 - 9 - 1 - header - margin); row 47 is the last visible.
  build_frame(prev, items, 47);
  out.clear();
  writer.full(prev, out);
  out.clear();
  build_frame(next, items, 48);
  writer.diff(prev, next, out);
  const std::size_t scroll_bytes = out.size();

  // Idle CPU of the demo program in a pty: with its own 100 rows, and with
  // a 10,000-row table rebuilt on each of its ten redraws a second.
  struct Idle {
    const char* rows;
    double pct;
  };
  std::vector<Idle> idle;
  if (idle_seconds > 0) {
    for (const char* rows : {"100", "10000"}) {
      tarrydex::testing::PtyProcess demo({TERM_DEMO_BIN, rows}, tarrydex::testing::current_environment(), 60,
                                         200);
      demo.wait_for_output("q:quit", std::chrono::seconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      idle.push_back(
          Idle{rows, tarrydex::testing::idle_cpu_percent(demo, std::chrono::seconds(idle_seconds))});
      demo.send("q");
      demo.wait_exit(std::chrono::seconds(5));
    }  // the destructor kills and reaps the demo if it did not quit
  }

  std::printf("%-52s %14s %14s %6s\n", "figure (10,000-row table, 200x60)", "measured", "target", "");
  std::printf("%-52s %11.3f ms %11s ms %6s\n", "build one frame (CPU time)", frame_ms, "< 2",
              frame_ms < 2 ? "PASS" : "FAIL");
  std::printf("%-52s %11.3f ms %14s\n", "build one frame (wall time, for info)", frame_wall_ms, "-");
  std::printf("%-52s %8zu bytes %8s bytes %6s\n", "bytes after moving the selection one row", move_bytes,
              "< 2048", move_bytes < 2048 ? "PASS" : "FAIL");
  std::printf("%-52s %8zu bytes %8s bytes %6s\n", "bytes for an unchanged frame", unchanged_bytes, "0",
              unchanged_bytes == 0 ? "PASS" : "FAIL");
  std::printf("%-52s %8zu bytes %14s %6s\n", "bytes when the move scrolls the table (for info)", scroll_bytes,
              "-", "");
  for (const Idle& i : idle) {
    const bool judged = std::string(i.rows) == "100";
    std::printf("%-52s %12.2f %% %12s %% %6s\n",
                fmt::format("idle CPU of the demo, {} rows, over {} s{}", i.rows, idle_seconds,
                            judged ? "" : " (info)")
                    .c_str(),
                i.pct, judged ? "< 1" : "-", judged ? (i.pct < 1 ? "PASS" : "FAIL") : "");
  }
  return 0;
}
