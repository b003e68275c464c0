// A terminal in memory, for running the application and the toolkit
// in-process: a screen of a set size, input from a script, and every byte
// written kept. Nothing here sleeps: a wait takes the next step of the
// script at once, an `idle` step standing for a wait that ran its course.
// Time that matters to the application (the retry guard) comes from the
// context's clock, which the test moves itself.
//
//   term::MemoryBackend screen(100, 20);
//   screen.type("j").idle().type("\x1b").idle().type("q");
//   term::Terminal terminal = term::Terminal::over(screen);
//
// A wait beyond the end of the script fails ("the scripted input has run
// out"), as a closed terminal would, so a loop over it always ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <variant>

#include "term/backend.hpp"

namespace tarrydex::term {

class MemoryBackend final : public Backend {
 public:
  MemoryBackend(std::uint16_t width, std::uint16_t height) : size_{0, 0, width, height} {}

  // The next wait returns these bytes (one read's worth).
  MemoryBackend& type(std::string bytes);
  // The next `waits` waits bring nothing and run their full time-out.
  MemoryBackend& idle(std::size_t waits = 1);
  // At the next wait the screen takes this size and the wait reports it.
  MemoryBackend& resize(std::uint16_t width, std::uint16_t height);
  // Runs `step` when the next wait begins, then goes on with the script.
  MemoryBackend& then(std::function<void()> step);

  // Whether every scripted step has been taken.
  bool script_done() const { return script_.empty(); }
  // Every byte written so far.
  const std::string& written() const { return written_; }
  void clear_written() { written_.clear(); }
  // How often restore() was called.
  std::size_t restores() const { return restores_; }
  // How often suspend() was called; each one makes the next wait a redraw.
  std::size_t suspends() const { return suspends_; }

  Result<Rect> size() override { return size_; }
  Status write(std::string_view bytes) override;
  // The caller's descriptors are not looked at: the script alone decides.
  Result<Input> wait(std::chrono::milliseconds timeout, std::span<pollfd> also = {}) override;
  Status restore() override;
  void suspend() override;

 private:
  struct Idle {};
  struct Resize {
    std::uint16_t width, height;
  };
  using Step = std::variant<std::string, Idle, Resize, std::function<void()>>;

  Rect size_;
  std::deque<Step> script_;
  std::string written_;
  std::size_t restores_ = 0;
  std::size_t suspends_ = 0;
  bool redraw_owed_ = false;
};

}  // namespace tarrydex::term
