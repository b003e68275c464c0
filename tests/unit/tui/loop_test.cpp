#include "tui/loop.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "unit/tui/fixtures.hpp"

namespace tarrydex::tui {
namespace {

using namespace testing;
using term::Event;
using term::KeyCode;
using term::KeyEvent;
using term::KeyModifiers;

Event ch(char32_t c) { return KeyEvent{KeyCode::Char, c, 0, KeyModifiers::None}; }

// A terminal of 100x20 that hands out scripted waits (an event, or none for a
// wait that timed out) and keeps the footer line of every frame drawn.
class ScriptedTerminal final : public LoopTerminal {
 public:
  explicit ScriptedTerminal(std::vector<std::optional<Event>> script)
      : script_(script.begin(), script.end()) {}

  Status draw(const std::function<void(term::Frame&)>& render) override {
    term::Buffer buf(term::Rect{0, 0, 100, 20});
    term::Frame frame(buf);
    render(frame);
    footers.push_back(row(buf, 19));
    return {};
  }
  Result<std::optional<Event>> poll_event(std::chrono::milliseconds) override {
    if (script_.empty()) return Error("the script ran out");
    auto next = script_.front();
    script_.pop_front();
    return next;
  }

  std::vector<std::string> footers;

 private:
  std::deque<std::optional<Event>> script_;
};

const std::string kHelp = " Tab:tabs  j/k:nav  Enter:view  d:done  s:sort  /:search  r:refresh  q:quit";

TEST(Loop, WaitsWithoutEventsDrawNothingAndEverythingElseDraws) {
  App app = make_app();
  app.ideas = {make_idea("aaaaaaaa-1", "one"), make_idea("bbbbbbbb-2", "two")};
  ScriptedTerminal terminal({std::nullopt, std::nullopt, std::nullopt, ch(U'j'), std::nullopt, std::nullopt,
                             term::ResizeEvent{100, 20}, std::nullopt, ch(U's'), std::nullopt, ch(U'q')});
  auto ended = run_loop(app, terminal);
  ASSERT_TRUE(ended.ok()) << ended.error().message();
  EXPECT_FALSE(*ended);
  // The first frame, then one after j, the resize, s and q each; none after
  // the six empty waits.
  EXPECT_EQ(terminal.footers, (std::vector<std::string>{kHelp, kHelp, kHelp, kHelp + " Sort: PRIORITY",
                                                        kHelp + " Sort: PRIORITY"}));
}

TEST(Loop, RetryShowsRetryingBeforeItRunsAndItsOutcomeAfter) {
  App app = make_app();  // nothing listens there: the fetch fails, and there is no cache
  ScriptedTerminal terminal({ch(U'r'), std::nullopt, std::nullopt, ch(U'q')});
  auto ended = run_loop(app, terminal);
  ASSERT_TRUE(ended.ok()) << ended.error().message();
  EXPECT_EQ(terminal.footers,
            (std::vector<std::string>{kHelp, kHelp + " Retrying...", kHelp + " Failed to fetch ideas",
                                      kHelp + " Failed to fetch ideas"}));
}

}  // namespace
}  // namespace tarrydex::tui
