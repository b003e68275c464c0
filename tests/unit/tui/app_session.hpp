// The application in-process, the way a user meets it, without a
// pseudo-terminal: a test context whose transport is a small idea service
// in memory, the session over it (with its cache), and a terminal in
// memory that the loop draws on. Keys are typed one press at a time and
// the loop runs until it waits for the next one, so the calls a key
// started (a retry, a toggle) are answered by then, unless the service
// makes them wait, and the screen can be read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/idea_service.hpp"
#include "support/test_context.hpp"
#include "term/memory_backend.hpp"
#include "term/terminal.hpp"
#include "tui/session.hpp"

namespace tarrydex::tui::testing {

using tarrydex::testing::IdeaService;

// Three ideas like the reference service's seed: two open (one refined),
// one done.
std::vector<Idea> seed_ideas();

class AppSession {
 public:
  explicit AppSession(std::uint16_t width = 120, std::uint16_t height = 30, bool with_cache = true);

  // The loading screen and the first fetch, as Session::run does them, and
  // the frame after it.
  void start();
  // Types `bytes` as one key press (followed by a pause, so a lone Esc is
  // the Esc key) and runs the loop until it waits for more. Returns whether
  // the loop is still running (false once the user has left).
  bool press(const std::string& bytes);
  // Runs the loop over what the test scripted on `screen` itself (keys
  // typed while a call waits, say) until the script is used up. Returns
  // whether the loop is still running.
  bool resume();

  // The screen as of the last frame.
  std::string row(std::uint16_t y) const;
  std::string text() const;
  bool shows(const std::string& needle) const;
  // The status the footer shows (its yellow text), whatever the key help
  // beside it.
  std::string status() const;
  // The first row that holds `needle`, or -1.
  int row_of(const std::string& needle) const;
  // The text of the row drawn on the selection's dark gray, if any.
  std::optional<std::string> highlighted() const;

  tarrydex::testing::TestContext t;
  IdeaService service{t};
  term::MemoryBackend screen;
  term::Terminal terminal;
  Session session;
  App& app;
  // How the loop last ended: whether a login was asked for, once the user left.
  std::optional<bool> left;

 private:
  void run();
};

}  // namespace tarrydex::tui::testing
