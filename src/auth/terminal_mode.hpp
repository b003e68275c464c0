// Changed terminal settings (raw keys, echo off) that are put back when the
// object goes, and also when SIGINT, SIGTERM, SIGHUP or SIGQUIT ends the
// process meanwhile. One may be active at a time.
#pragma once

#include <termios.h>

#include "core/result.hpp"

namespace tarrydex::auth {

class TerminalMode {
 public:
  // Saves the settings of terminal `fd`, installs the signal handlers, then
  // applies `changed`.
  static Result<TerminalMode> apply(int fd, const termios& changed);
  // The settings in force now.
  static Result<termios> current(int fd);

  TerminalMode(TerminalMode&& other) noexcept;
  TerminalMode& operator=(TerminalMode&&) = delete;
  TerminalMode(const TerminalMode&) = delete;
  ~TerminalMode();

 private:
  explicit TerminalMode(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace tarrydex::auth
