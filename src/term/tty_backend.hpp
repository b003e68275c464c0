// The controlling terminal (/dev/tty, whatever standard input and output
// are) in raw mode, on the alternate screen with the cursor hidden. It is
// put back by `restore`, by the destructor, and by the handlers of the
// terminal-mode guard (core/terminal_mode.hpp) on signals, crashes and
// std::terminate. A SIGWINCH ends a wait as a resize. A stop gives the
// terminal back; the continue takes it again and ends a wait as a redraw.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/fd.hpp"
#include "core/terminal_mode.hpp"
#include "term/backend.hpp"

namespace tarrydex::term {

class TtyBackend final : public Backend {
 public:
  // With `mouse`, the terminal reports button presses, releases and the
  // wheel (SGR encoding) while the back end holds it; every way out, a
  // signal's included, switches that off with the alternate screen.
  static Result<std::unique_ptr<TtyBackend>> open(bool mouse = false);

  Result<Rect> size() override;
  Status write(std::string_view bytes) override;
  Result<Input> wait(std::chrono::milliseconds timeout, std::span<pollfd> also = {}) override;
  Status restore() override;
  void suspend() override { TerminalMode::suspend(); }

 private:
  TtyBackend(FileDescriptor fd, TerminalMode mode) : fd_(std::move(fd)), mode_(std::move(mode)) {}
  // Declared first, so the mode is restored before the descriptor closes.
  FileDescriptor fd_;
  std::optional<TerminalMode> mode_;
  std::vector<pollfd> fds_;  // one wait's, kept for the next
};

}  // namespace tarrydex::term
