/*
 * Drives the terminal application in memory and reads the drawn screen back as text. Keys go into
 * the scripted screen, then run() enters the session's loop until the script is used up or the
 * loop ends. The outcome lands in `left`, which decides what press() and resume() return. The
 * readers look at the terminal's current frame, so they show what the loop last drew.
 */
#include "unit/tui/app_session.hpp"

#include <gtest/gtest.h>

#include "unit/tui/fixtures.hpp"

namespace tarrydex::tui::testing {
namespace {

Idea seeded(std::string uuid, std::string title, std::string content, std::string created) {
  Idea idea = make_idea(std::move(uuid), {.content = std::move(content), .created_at = std::move(created)});
  idea.set_summary_title(std::move(title));
  return idea;
}

}  // namespace

// The first two UUIDs share the prefix a1b2c3d4, so those eight characters alone match two ideas,
// while b7e8f9a0 matches one.
std::vector<Idea> seed_ideas() {
  Idea rain = seeded("a1b2c3d4-1111-4aaa-8aaa-000000000001", "Rain barrel",
                     "Build a rain barrel for the garden", "2025-03-01T09:00:00.000000Z");
  rain.set_refined_content("Collect roof water in a 200 l barrel with a tap and an overflow.");
  rain.set_refinement_summary("Made it concrete: size, tap, overflow.");
  rain.set_action_steps(std::vector<std::string>{"Measure the downpipe", "Buy a barrel"});
  rain.set_creative_angles(std::vector<std::string>{"Paint it"});
  rain.set_key_questions(std::vector<std::string>{"Is it allowed?"});
  rain.set_refinement_status("completed");
  rain.set_priority("high");
  rain.set_due_date("2030-06-01");
  Idea blog = seeded("a1b2c3d4-2222-4bbb-8bbb-000000000002", "Straßenfest-Blog",
                     "Über Straßenfeste schreiben", "2025-03-02T09:00:00.000000Z");
  blog.set_priority("low");
  Idea bread = seeded("b7e8f9a0-3333-4ccc-8ccc-000000000003", "Sourdough", "Learn to bake sourdough bread",
                      "2025-03-03T09:00:00.000000Z");
  bread.set_completed_at("2025-03-05T09:00:00.000000Z");
  return {rain, blog, bread};
}

// Members are built in the order they are declared: `screen` has to exist before the terminal over
// it, and `t` and `service` before the session that takes the context's transport.
AppSession::AppSession(std::uint16_t width, std::uint16_t height, bool with_cache)
    : screen(width, height),
      terminal(term::Terminal::over(screen)),
      session(t.ctx(),
              ideas::IdeaSource(
                  t.ctx(),
                  std::move(api::ApiClient::create(t.ctx().base_url, "token", t.ctx().transport)).value(),
                  with_cache ? t.ctx().open_cache() : std::nullopt, ideas::Rules::application())),
      app(session.app) {}

void AppSession::start() { run(); }

bool AppSession::resume() {
  if (left) ADD_FAILURE() << "a key after the user has left";
  run();
  return !left;
}

bool AppSession::press(const std::string& bytes) {
  if (left) ADD_FAILURE() << "a key after the user has left";
  screen.type(bytes).idle();
  run();
  // Tests whether the optional is empty, not the bool in it: leaving without a login stores false,
  // and press() still returns false.
  return !left;
}

void AppSession::run() {
  auto ended = session.loop(terminal);
  if (ended) {
    left = *ended;
  } else {
    // Running out of script is how the loop pauses between keys, so `left` stays empty; an error
    // with another message fails the test.
    EXPECT_EQ(ended.error().message(), "the scripted input has run out");
  }
}

std::string AppSession::row(std::uint16_t y) const { return testing::row(terminal.frame(), y); }

std::string AppSession::text() const {
  std::string out;
  for (std::uint16_t y = 0; y < terminal.frame().area().height; ++y) out += row(y) + "\n";
  return out;
}

bool AppSession::shows(const std::string& needle) const { return row_of(needle) >= 0; }

std::string AppSession::status() const {
  const term::Buffer& frame = terminal.frame();
  const auto y = static_cast<std::uint16_t>(frame.area().height - 1);
  std::string out;
  for (std::uint16_t x = 0; x < frame.area().width; ++x) {
    // Picking cells by colour drops the key help without having to know at which column it ends.
    if (frame.at(x, y).fg == term::colors::Yellow) out += frame.at(x, y).symbol;
  }
  return out;
}

int AppSession::row_of(const std::string& needle) const {
  for (std::uint16_t y = 0; y < terminal.frame().area().height; ++y) {
    // Searches the untrimmed row, so a needle may end in blanks, but it cannot span two rows.
    if (terminal.frame().row_text(y).find(needle) != std::string::npos) return y;
  }
  return -1;
}

std::optional<std::string> AppSession::highlighted() const {
  for (std::uint16_t y = 0; y < terminal.frame().area().height; ++y) {
    // Column 0 stands for the whole row, and the first row with this background wins.
    if (terminal.frame().at(0, y).bg == term::colors::DarkGray) return row(y);
  }
  return std::nullopt;
}

}  // namespace tarrydex::tui::testing
