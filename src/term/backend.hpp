// What the terminal session runs over: a screen of some size that takes
// bytes, and input that arrives (or not) within a time-out. The real one is
// the controlling terminal (tty_backend.hpp); tests use one in memory
// (memory_backend.hpp) with a scripted input and the bytes kept.
#pragma once

#include <poll.h>

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "term/buffer.hpp"

namespace tarrydex::term {

// What one wait brought.
struct Input {
  std::string bytes;     // as the terminal sent them; empty when none came
  bool resized = false;  // the size may have changed: ask size() again
  // What was on the screen may be gone (the program was stopped and
  // continued): the next frame is drawn whole.
  bool redraw = false;
  // One of the caller's own descriptors given to wait() is ready (their
  // revents say which).
  bool others_ready = false;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // The screen's size now.
  virtual Result<Rect> size() = 0;
  // Puts bytes on the screen, all of them or an error.
  virtual Status write(std::string_view bytes) = 0;
  // Waits up to `timeout` for input or a resize and returns as soon as
  // either came, or one of `also` (the caller's own descriptors, such as
  // network transfers') is ready. An empty Input means the whole time-out
  // passed. A zero time-out still reads what has already arrived.
  virtual Result<Input> wait(std::chrono::milliseconds timeout, std::span<pollfd> also = {}) = 0;
  // Puts the terminal back the way it was found; repeat calls do nothing.
  virtual Status restore() = 0;
  // Gives the terminal back and stops the program, as Control-Z does in a
  // shell; returns once it runs again, after which a wait reports a redraw.
  virtual void suspend() = 0;
};

}  // namespace tarrydex::term
