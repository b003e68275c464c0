// Puts the terminal back the way it was found on every way out of the
// program: the normal path calls `restore`, and while armed, handlers for
// SIGINT, SIGTERM, SIGHUP, SIGQUIT (restore, then end by the signal as
// before), SIGSEGV, SIGBUS, SIGFPE, SIGABRT (restore, then let the fault
// proceed) and std::terminate (restore, then the previous terminate handler)
// do it too. The handlers run on an alternate signal stack, so a stack
// overflow is restored from as well.
// It also notes SIGWINCH so a waiting reader wakes up on a resize.
//
// Only one terminal can be armed at a time; the state the handlers need is
// the one process-wide store this layer keeps, because a signal handler can
// reach nothing else.
#pragma once

#include <termios.h>

#include "core/result.hpp"

namespace tarrydex::term::tty_guard {

// Remembers `fd` and its original settings and installs the handlers.
// Fails when another terminal is already armed.
Status arm(int fd, const termios& original);
// Leaves the alternate screen, shows the cursor, resets the colours, puts
// the original settings back and removes the handlers. Does nothing when
// not armed; the handlers are removed even when restoring fails.
Status restore();
bool armed();
// True once after each SIGWINCH since the last call.
bool take_resize();

}  // namespace tarrydex::term::tty_guard
