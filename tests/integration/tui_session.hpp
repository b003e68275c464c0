// The program in a pseudo-terminal for whole-program tests: a sandboxed
// user with a token file and an optional pre-filled cache, the reference
// service when a test wants one, and a shell around the program that records
// the terminal settings before and after it, so restoration can be checked.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/models.hpp"
#include "support/sandbox.hpp"
#include "support/screen.hpp"
#include "support/service.hpp"

namespace tarrydex::testing {

class TuiFixture {
 public:
  TuiFixture();
  // Starts the reference service and points the program at it.
  ReferenceService& start_service();
  // Logs in to the running service as the seeded user and stores the token.
  void log_in();
  void write_token(const std::string& token);
  void seed_cache(const std::vector<Idea>& ideas);
  // Adds a row whose data is not JSON to the seeded cache.
  void corrupt_cache_row();
  // Runs `tarrydex` inside a shell in a pty of the given size.
  ScreenSession& launch(int rows = 30, int cols = 120);

  Sandbox sandbox;
  std::optional<ReferenceService> service;
  std::unique_ptr<ScreenSession> session;
};

// "name=value" printed by the wrapping shell, from the raw output.
std::string shell_field(const std::string& out, const std::string& name);
// Waits for the program to end and checks the terminal is as it was:
// settings, main screen, cursor shown. Returns the exit status text.
std::string expect_restored(ScreenSession& s);
// The pid of the program (the shell's child).
int program_pid(ScreenSession& s);
// The text of the row drawn on a dark gray background, if any.
std::optional<std::string> highlighted_row(const Screen& screen);
// How often `needle` occurs in the raw output so far.
std::size_t occurrences(const std::string& haystack, const std::string& needle);

Idea sample_idea(const std::string& uuid, const std::string& title, const std::string& created_at,
                 std::optional<std::string> completed_at = std::nullopt);

}  // namespace tarrydex::testing
