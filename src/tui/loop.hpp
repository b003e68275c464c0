// The event loop of the application, apart from the terminal it runs on, so
// that a test can drive it with events of its own and count its frames.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "core/result.hpp"
#include "tui/app.hpp"
#include "tui/term/input.hpp"
#include "tui/term/terminal.hpp"

namespace tarrydex::tui {

// What the loop does with a terminal: build and show a frame, and wait
// (up to a time-out) for the next event.
class LoopTerminal {
 public:
  virtual ~LoopTerminal() = default;
  virtual Status draw(const std::function<void(term::Frame&)>& render) = 0;
  virtual Result<std::optional<term::Event>> poll_event(std::chrono::milliseconds timeout) = 0;
};

// Runs turns (draw, queued work, wait for one event) until the user leaves;
// returns whether a login was asked for, or the error that ended it.
Result<bool> run_loop(App& app, LoopTerminal& terminal);

}  // namespace tarrydex::tui
