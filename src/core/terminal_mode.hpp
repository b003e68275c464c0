// Changed terminal settings (raw keys, echo off) that are put back on every
// way out of the program: by `restore` or the destructor on the normal path,
// and while the mode is active by handlers that restore first and then let
// the event take its course:
//  - every signal whose default action ends the process (SIGINT, SIGTERM,
//    SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGALRM, SIGXCPU, the real-time
//    ones, ...) ends it by the signal, as it would have (a signal the
//    program was told to ignore stays ignored);
//  - SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and the other faults let the
//    fault proceed; these handlers run on an alternate signal stack, so a
//    stack overflow is restored from;
//  - SIGTSTP gives the terminal back and stops the process; when it is
//    continued in the foreground (also after a SIGSTOP), the changed
//    settings and the enter sequence come back and take_continued() says
//    that the screen must be drawn again;
//  - std::terminate goes on to the previous terminate handler.
// The login prompts and the application's terminal both use it; the
// application also has a leave sequence written before the settings go back
// (alternate screen off, cursor shown) and SIGWINCH noted.
//
// One mode may be active at a time: what the handlers need is the one
// process-wide store this file keeps, because a signal handler can reach
// nothing else.
#pragma once

#include <termios.h>

#include <string_view>

#include "core/result.hpp"

namespace tarrydex {

class TerminalMode {
 public:
  struct Options {
    // Written to the terminal before the settings go back, on every path.
    // At most 64 bytes (it is copied where a handler can reach it).
    std::string_view leave;
    // Drop input typed before the change instead of reading it afterwards.
    bool discard_input = false;
    // Note SIGWINCH for take_resize(); it interrupts a waiting poll.
    bool note_resize = false;
    // Written after the changed settings come back from a stop; at most 64
    // bytes. Whoever applies the mode writes it the first time.
    std::string_view enter{};
  };

  // The settings of terminal `fd` in force now.
  static Result<termios> current(int fd);
  // Saves the settings of `fd`, installs the handlers, then applies
  // `changed`. Fails when another mode is active, or when the settings
  // cannot be read or changed (nothing is left installed then).
  static Result<TerminalMode> apply(int fd, const termios& changed, const Options& options);
  static Result<TerminalMode> apply(int fd, const termios& changed) { return apply(fd, changed, Options{}); }

  TerminalMode(TerminalMode&& other) noexcept;
  TerminalMode& operator=(TerminalMode&&) = delete;
  TerminalMode(const TerminalMode&) = delete;
  TerminalMode& operator=(const TerminalMode&) = delete;
  // Restores if that is still owed; a failure is dropped.
  ~TerminalMode();

  // Writes the leave sequence, puts the saved settings back and removes the
  // handlers (even when writing or setting failed). Repeat calls do nothing.
  Status restore();

  // Whether some mode is active in this process.
  static bool active();
  // True once after each SIGWINCH since the last call (with note_resize).
  static bool take_resize();
  // Readable after a resize or a continue, until take_resize() or
  // take_continued() is asked: for a wait to poll along with its own
  // descriptors. -1 while no mode is active.
  static int signal_fd();
  // True once after the mode came back from a stop: what was on the
  // terminal may be gone.
  static bool take_continued();
  // Whether the terminal is given back for a stop and not yet taken again
  // (the program runs in the background): nothing should be drawn.
  static bool suspended();
  // Stops the program's process group as Control-Z would in a shell (the
  // application reads that key itself); returns once it is continued.
  static void suspend();

 private:
  TerminalMode() = default;
  bool owed_ = false;
};

}  // namespace tarrydex
