/*
 * Plays a terminal from a queue of steps: the script calls append to it, and each wait takes steps
 * from the front until one yields an input. Output is only collected, and a suspend leaves a mark
 * that the next wait answers before it touches the script.
 */
#include "term/memory_backend.hpp"

#include <utility>

namespace tarrydex::term {

MemoryBackend& MemoryBackend::type(std::string bytes) {
  script_.emplace_back(std::move(bytes));
  return *this;
}

MemoryBackend& MemoryBackend::idle(std::size_t waits) {
  for (std::size_t i = 0; i < waits; ++i) script_.emplace_back(Idle{});
  return *this;
}

MemoryBackend& MemoryBackend::resize(std::uint16_t width, std::uint16_t height) {
  script_.emplace_back(Resize{width, height});
  return *this;
}

MemoryBackend& MemoryBackend::then(std::function<void()> step) {
  script_.emplace_back(std::move(step));
  return *this;
}

Status MemoryBackend::write(std::string_view bytes) {
  written_.append(bytes);
  return {};
}

Result<Input> MemoryBackend::wait(std::chrono::milliseconds, std::span<pollfd>) {
  // Clears the mark as it reads it, so several suspends before one wait bring a single redraw.
  if (std::exchange(redraw_owed_, false)) return Input{{}, true, true};
  for (;;) {
    if (script_.empty()) return Error("the scripted input has run out");
    Step step = std::move(script_.front());
    // The step is off the queue before it runs, so a callback may append further steps.
    script_.pop_front();
    if (auto* call = std::get_if<std::function<void()>>(&step)) {
      if (*call) (*call)();
      continue;
    }
    if (auto* bytes = std::get_if<std::string>(&step)) return Input{std::move(*bytes), false};
    if (const auto* r = std::get_if<Resize>(&step)) {
      size_ = Rect{0, 0, r->width, r->height};
      return Input{{}, true};
    }
    return Input{};
  }
}

void MemoryBackend::suspend() {
  ++suspends_;
  redraw_owed_ = true;
}

Status MemoryBackend::restore() {
  ++restores_;
  return {};
}

}  // namespace tarrydex::term
