// The terminal session over a back end in memory: what it writes, played
// into a terminal emulator, shows the frame it built; only changes are
// written; input is decoded with the lone-Esc rule and resizes are told;
// the back end is restored once.
#include "term/terminal.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/screen.hpp"
#include "term/memory_backend.hpp"

namespace tarrydex::term {
namespace {

using namespace std::chrono_literals;

// Puts the text in bold at column 0 of row 1. A failed ASSERT here leaves only this helper, so the
// calling test carries on.
void say(Terminal& t, const std::string& text) {
  ASSERT_TRUE(t.draw([&](Frame& f) { f.buffer().set_string(0, 1, text, Style{}.bold()); }).ok());
}

TEST(Terminal, WritesOnlyWhatChangedAndKeepsTheLastFrame) {
  MemoryBackend mem(20, 4);
  Terminal t = Terminal::over(mem);
  // The emulator takes rows first and the back end columns first: both are 20 wide and 4 high.
  testing::Screen screen(4, 20);

  say(t, "hello");
  // Equal only because nothing but this frame has reached the back end: making the terminal over
  // it wrote no bytes.
  EXPECT_EQ(t.last_frame_bytes(), mem.written().size());
  screen.feed(mem.written());
  EXPECT_EQ(screen.row_text(1), t.frame().row_text(1));
  EXPECT_EQ(t.frame().row_text(1).substr(0, 5), "hello");
  EXPECT_TRUE(screen.cell(1, 0).bold);

  // Serves twice: as the size an unchanged frame must leave alone, and as the offset where the
  // third frame's bytes begin.
  const std::size_t before = mem.written().size();
  say(t, "hello");
  EXPECT_EQ(t.last_frame_bytes(), 0u);
  EXPECT_EQ(mem.written().size(), before) << "an unchanged frame writes nothing";

  // "hello" and "help" agree in columns 0 to 2, so the output need only touch columns 3 and 4.
  say(t, "help");
  const std::string delta = mem.written().substr(before);
  EXPECT_EQ(delta.find("hel"), std::string::npos) << "only the changed cells";
  // Must go to the emulator that already shows "hello"; the delta alone lacks the first three
  // letters.
  screen.feed(delta);
  EXPECT_EQ(screen.row_text(1), t.frame().row_text(1));
  // The frame that wrote nothing counts as drawn too.
  EXPECT_EQ(t.frames_drawn(), 3u);
}

TEST(Terminal, AResizeIsAnEventAndTheNextFrameIsDrawnWhole) {
  MemoryBackend mem(20, 4);
  // The idle step keeps the two resizes apart, so the first poll can end empty before the real
  // change of size is met.
  mem.resize(20, 4).idle().resize(30, 6);
  Terminal t = Terminal::over(mem);
  // Leaves a 20x4 frame behind; without it the later draw would be a first frame and prove nothing
  // about resizing.
  say(t, "hello");

  auto same = t.poll_event(100ms);
  ASSERT_TRUE(same.ok());
  EXPECT_FALSE(same->has_value()) << "a resize to the same size is no event";
  auto resized = t.poll_event(100ms);
  ASSERT_TRUE(resized.ok());
  ASSERT_TRUE(resized->has_value());
  EXPECT_EQ(std::get<ResizeEvent>(**resized), (ResizeEvent{30, 6}));

  // Drops the first frame's bytes, so the emulator below is fed the redraw alone.
  mem.clear_written();
  say(t, "hello");
  EXPECT_EQ(t.frame().area(), (Rect{0, 0, 30, 6}));
  testing::Screen screen(6, 30);
  // Lands on row 0, which the frame leaves blank, so only a clear can make that row read as 30
  // spaces.
  screen.feed("garbage everywhere");
  screen.feed(mem.written());
  EXPECT_EQ(screen.row_text(0), std::string(30, ' ')) << "the screen was cleared first";
  EXPECT_EQ(screen.row_text(1).substr(0, 5), "hello");
}

// Polls a terminal over a scripted back end once per expected event, each
// poll with `timeout`; an event is "-" for a poll that brought nothing.
void expect_events(const std::function<void(MemoryBackend&)>& script, const std::vector<std::string>& events,
                   std::chrono::milliseconds timeout) {
  // Declared before the terminal so that it outlives it: the terminal's destructor still restores
  // the back end.
  MemoryBackend mem(20, 4);
  script(mem);
  Terminal t = Terminal::over(mem);
  std::vector<std::string> got;
  for (std::size_t i = 0; i < events.size(); ++i) {
    auto ev = t.poll_event(timeout);
    ASSERT_TRUE(ev.ok()) << ev.error().message();
    // The first star opens the result, the second the optional. std::get throws if the event is
    // not a key, which fails the test.
    got.push_back(ev->has_value() ? describe(std::get<KeyEvent>(**ev)) : "-");
  }
  EXPECT_EQ(got, events);
  // Catches steps left over, since the loop stops after the expected number of polls whatever
  // remains.
  EXPECT_TRUE(mem.script_done());
}

TEST(Terminal, DecodesKeysAndTellsALoneEscFromASequence) {
  struct Case {
    const char* name;
    std::function<void(MemoryBackend&)> script;
    std::vector<std::string> events;  // "-" for a wait that brought nothing
  };
  // What follows the ESC byte decides: "[B" in the next read makes it Down, while an idle step
  // makes it Esc and leaves "q" for the second poll.
  const Case cases[] = {
      {"keys in one read", [](MemoryBackend& m) { m.type("jk"); }, {"j", "k"}},
      {"a sequence in one read", [](MemoryBackend& m) { m.type("\x1b[A"); }, {"Up"}},
      {"a sequence across reads", [](MemoryBackend& m) { m.type("\x1b").type("[B"); }, {"Down"}},
      {"Esc, then a pause", [](MemoryBackend& m) { m.type("\x1b").idle().type("q"); }, {"Esc", "q"}},
      {"Esc before a sequence", [](MemoryBackend& m) { m.type("\x1b\x1b[C"); }, {"Esc", "Right"}},
      {"nothing", [](MemoryBackend& m) { m.idle(); }, {"-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_events(c.script, c.events, 100ms);
  }
}

// How a network call's wait reads the keys typed meanwhile: a look at what
// has arrived, without waiting, except for the rest of an escape sequence.
TEST(Terminal, AZeroTimeOutTakesWhatHasArrived) {
  struct Case {
    const char* name;
    std::function<void(MemoryBackend&)> script;
    std::vector<std::string> events;  // "-" for a look that found nothing
  };
  // One poll per event means the split sequence must be joined within a single call: having read
  // ESC, it reads again even with a zero time-out, and gets either "[B" or the pause that makes it
  // Esc.
  const Case cases[] = {
      {"keys", [](MemoryBackend& m) { m.type("jk"); }, {"j", "k"}},
      {"nothing", [](MemoryBackend& m) { m.idle(); }, {"-"}},
      {"a sequence across reads", [](MemoryBackend& m) { m.type("\x1b").type("[B"); }, {"Down"}},
      {"a lone Esc", [](MemoryBackend& m) { m.type("\x1b").idle(); }, {"Esc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_events(c.script, c.events, 0ms);
  }
}

TEST(Terminal, WithoutColoursABackgroundBecomesReverseVideoAndBoldStays) {
  MemoryBackend mem(20, 3);
  Terminal t = Terminal::over(mem);
  t.set_monochrome(true);
  ASSERT_TRUE(t.draw([](Frame& f) {
                 f.buffer().set_string(0, 0, "title", fg(colors::Cyan).bold());
                 f.buffer().set_string(0, 1, "badge",
                                       Style{}.fg_color(colors::Black).bg_color(colors::Yellow));
                 // The row's style goes down first and the text, which names only a foreground, is
                 // laid over it. Cell 0 still ends bold and reversed, so a string's style adds to
                 // what the cell had.
                 f.buffer().set_style(Rect{0, 2, 20, 1}, Style{}.bg_color(colors::DarkGray).bold());
                 f.buffer().set_string(0, 2, "selected", fg(colors::Green));
               }).ok());
  testing::Screen screen(3, 20);
  screen.feed(mem.written());
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 20; ++x) {
      // Colours must be gone from the kept frame as well as from the screen. The frame is indexed
      // x first, the emulator row first.
      const Cell& built = t.frame().at(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
      EXPECT_EQ(built.fg, colors::Default) << x << "," << y;
      EXPECT_EQ(built.bg, colors::Default) << x << "," << y;
      const testing::ScreenCell shown = screen.cell(y, x);
      EXPECT_EQ(shown.fg, testing::ScreenColor{}) << x << "," << y;
      EXPECT_EQ(shown.bg, testing::ScreenColor{}) << x << "," << y;
    }
  }
  EXPECT_TRUE(screen.cell(0, 0).bold);
  // The title had a foreground colour only, and losing that calls for no reverse video.
  EXPECT_FALSE(screen.cell(0, 0).reverse);
  EXPECT_TRUE(screen.cell(1, 0).reverse);
  // "badge" fills columns 0 to 4, so column 5 is the first one outside it.
  EXPECT_FALSE(screen.cell(1, 5).reverse) << "only where a background was";
  EXPECT_TRUE(screen.cell(2, 0).reverse);
  EXPECT_TRUE(screen.cell(2, 0).bold);
  EXPECT_TRUE(screen.cell(2, 19).reverse) << "the whole selected row";
}

TEST(Terminal, TheEndOfTheScriptIsAnErrorAndTheBackEndIsRestoredOnce) {
  // Lives outside both blocks so that restores can be counted after each terminal is destroyed.
  MemoryBackend mem(20, 4);
  {
    Terminal t = Terminal::over(mem);
    auto ev = t.poll_event(100ms);
    // An exhausted script is an error, unlike an idle step, which gives a good result with no
    // event in it.
    ASSERT_FALSE(ev.ok());
    EXPECT_EQ(ev.error().message(), "the scripted input has run out");
    ASSERT_TRUE(t.write_raw("\x1b]52;c;eA==\x07").ok());
    t.restore();
    t.restore();
    EXPECT_EQ(mem.restores(), 1u);
  }
  EXPECT_EQ(mem.restores(), 1u) << "the destructor finds nothing owed";
  // The raw bytes arrive unaltered, and neither the restores nor the failed poll added to them.
  EXPECT_EQ(mem.written(), "\x1b]52;c;eA==\x07");
  {
    Terminal t = Terminal::over(mem);
    // The move hands over the duty to restore. Both objects are destroyed at the end of the block,
    // yet the count goes from 1 to 2, not 3.
    Terminal moved = std::move(t);
  }
  EXPECT_EQ(mem.restores(), 2u) << "a terminal that was never restored is, when it goes";
}

}  // namespace
}  // namespace tarrydex::term
