// The views over ideas whose texts are a million characters long: they
// prepare what the screen shows, not whole texts. How much a frame prepares
// is seen by the bytes it allocates, counted by the replacement allocation
// functions below. They are why this test is an executable of its own: every
// unaligned form is replaced (so that each allocation and its release meet
// the same allocator, sanitizers included), they count on this thread only
// while a test asks them to, and otherwise they just allocate.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "term/diff_writer.hpp"
#include "tui/views/detail.hpp"
#include "tui/views/list.hpp"
#include "tui/views/search.hpp"
#include "unit/tui/fixtures.hpp"

namespace {
thread_local bool counting = false;
thread_local std::size_t allocated = 0;

void* counted_alloc(std::size_t n) noexcept {
  if (counting) allocated += n;
  return std::malloc(n == 0 ? 1 : n);
}
void* counted_alloc_or_throw(std::size_t n) {
  if (void* p = counted_alloc(n)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return counted_alloc_or_throw(n); }
void* operator new[](std::size_t n) { return counted_alloc_or_throw(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace tarrydex::tui {
namespace {

using namespace testing;

constexpr std::size_t kHuge = 1'000'000;
// Far less than one huge text, and far more than a screen of 160x50 needs.
constexpr std::size_t kBudget = 256 * 1024;

std::string huge(std::string_view words) {
  std::string s;
  s.reserve(kHuge + words.size());
  while (s.size() < kHuge) s += words;
  s.resize(kHuge);
  return s;
}

// 20 ideas with a million-character title and content; the first one also
// has a million-character priority, status and action step.
App huge_app() {
  App app = make_app();
  const std::string title = huge("Title words go on ");
  const std::string content = huge("content \x1b[31m of the idea ");
  for (int i = 0; i < 20; ++i) {
    Idea idea = make_idea(fmt::format("{:08d}-huge", i), {.content = content});
    idea.set_summary_title(title);
    app.ideas.push_back(std::move(idea));
  }
  app.ideas[0].set_priority(huge("high "));
  app.ideas[0].set_refinement_status(huge("processing "));
  app.ideas[0].set_action_steps(std::vector<std::string>{huge("step ")});
  app.status_message = huge("status ");
  return app;
}

term::Buffer render_counted(Shown (*view)(term::Frame&, const State&), const State& state,
                            std::size_t& bytes) {
  term::Buffer buf(term::Rect{0, 0, 160, 50});
  term::Frame frame(buf);
  allocated = 0;
  counting = true;
  view(frame, state);
  counting = false;
  bytes = allocated;
  return buf;
}

TEST(HugeIdeas, TheListPreparesWhatItsCellsShow) {
  const App app = huge_app();
  std::size_t bytes = 0;
  const term::Buffer buf = render_counted(views::render_list, app, bytes);
  EXPECT_LT(bytes, kBudget);
  // Title 50 % of 160 = 80 columns, Priority from 92, Status from 103.
  EXPECT_EQ(row(buf, 11),
            "00000000   " + huge("Title words go on ").substr(0, 80) + " high high  processing p 2025-03-01");
  EXPECT_EQ(column_of(buf, 30, "00000019"), 0);
  EXPECT_EQ(row(buf, 49).substr(76), huge("status ").substr(0, 83));
}

TEST(HugeIdeas, TheDetailPreparesWhatItsRowsShowAtAnyScroll) {
  App app = huge_app();
  app.view = View::detail(0);
  std::size_t bytes = 0;
  const term::Buffer top = render_counted(views::render_detail, app, bytes);
  EXPECT_LT(bytes, kBudget);
  EXPECT_EQ(row(top, 0), " " + huge("Title words go on ").substr(0, 158));
  EXPECT_EQ(row(top, 3), "Original Idea");
  // The content wraps at words; its controls show as text.
  EXPECT_EQ(row(top, 5).substr(0, 40), "content ^[[31m of the idea content ^[[31");

  app.detail_scroll = Cursor(100);  // 100 wrapped rows of 160 columns down the content
  const term::Buffer scrolled = render_counted(views::render_detail, app, bytes);
  EXPECT_LT(bytes, kBudget);
  EXPECT_EQ(row(scrolled, 0), row(top, 0));
  EXPECT_NE(row(scrolled, 3), "");
  EXPECT_EQ(row(scrolled, 49).substr(0, footer(KeyScope::Detail).size()), footer(KeyScope::Detail));
}

TEST(HugeIdeas, TheSearchPreparesWhatItsInputAndCellsShow) {
  App app = huge_app();
  app.view = View::search();
  app.search_query = huge("query ");
  app.search_results = app.ideas;
  std::size_t bytes = 0;
  const term::Buffer buf = render_counted(views::render_search, app, bytes);
  EXPECT_LT(bytes, kBudget);
  EXPECT_EQ(row(buf, 0), " Search: " + huge("query ").substr(0, 151));
  // Title 70 % of 160 = 112 columns.
  EXPECT_EQ(row(buf, 5), "00000000   " + huge("Title words go on ").substr(0, 112) + " high high");
}

// One grapheme may carry a million accents. A cell keeps a few of them,
// so the frame stays the size of the screen, whatever the titles hold.
TEST(HugeIdeas, AGraphemeOfAMillionAccentsTakesOneBoundedCell) {
  App app = make_app();
  std::string title = "x";
  title.reserve(2 * kHuge + 1);
  for (std::size_t i = 0; i < kHuge; ++i) title += "\u0301";
  for (int i = 0; i < 15; ++i) {
    Idea idea = make_idea(fmt::format("{:08d}-mark", i), {.content = "content"});
    idea.set_summary_title(title + " and words");
    app.ideas.push_back(std::move(idea));
  }
  const std::string kept = title.substr(0, 31);  // x and fifteen accents of two bytes
  for (auto view : {views::render_list, views::render_detail}) {
    app.view = view == views::render_list ? View::list() : View::detail(0);
    // The grapheme is read to its end, since what follows it shows: what a
    // frame allocates in all grows with it, what it keeps and sends does not.
    const term::Buffer buf = render(view, app, 160, 50);
    const std::uint16_t x = view == views::render_list ? 11 : 1;
    const std::uint16_t y = view == views::render_list ? 11 : 0;
    EXPECT_EQ(buf.at(x, y).symbol, kept);
    EXPECT_EQ(buf.at(x + 1, y).symbol, " ");
    EXPECT_EQ(buf.at(x + 2, y).symbol, "a");  // the words after the grapheme still show
    std::string frame;
    term::DiffWriter().full(buf, frame);
    EXPECT_LT(frame.size(), 32u * 1024) << (view == views::render_list ? "list" : "detail");
  }
}

}  // namespace
}  // namespace tarrydex::tui
