// Putting text on the desktop clipboard (the regular selection, never the
// primary one). The system clipboard tries, in order: wl-copy when
// WAYLAND_DISPLAY is set; xclip, then xsel when DISPLAY is set; and last the
// OSC 52 escape written to the terminal, which reaches the clipboard of the
// terminal emulator even over SSH or inside tmux. Tools get a fixed argument
// list and the text on standard input (no shell), and are killed by pid if
// they do not finish within the time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tarrydex::tui {

// Where the text went: a clipboard tool took it and said so, or it was only
// written to the terminal, which never answers whether it took it.
enum class Delivery : std::uint8_t { Confirmed, SentToTerminal };

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Which back end took the text; a failure when none would.
  virtual Result<Delivery> set_text(const std::string& text) = 0;
};

struct ClipboardEnvironment {
  std::optional<std::string> wayland_display;
  std::optional<std::string> display;
  static ClipboardEnvironment from_process();
};

class SystemClipboard : public Clipboard {
 public:
  using TerminalWriter = std::function<Status(std::string_view)>;
  // `terminal` is the OSC 52 route; without one that back end is skipped.
  explicit SystemClipboard(TerminalWriter terminal,
                           ClipboardEnvironment env = ClipboardEnvironment::from_process(),
                           std::chrono::milliseconds timeout = std::chrono::seconds(3));
  Result<Delivery> set_text(const std::string& text) override;

  // The tool command lines tried for the environment, in order.
  static std::vector<std::vector<std::string>> tools_for(const ClipboardEnvironment& env);

 private:
  TerminalWriter terminal_;
  ClipboardEnvironment env_;
  std::chrono::milliseconds timeout_;
};

// "ESC ] 52 ; c ; base64(text) BEL".
std::string osc52_sequence(std::string_view text);

// Runs argv[0] (looked up in PATH) with `input` on standard input and
// standard output and error on /dev/null, so a tool that leaves a process
// behind to serve the selection holds none of our pipes. Success when it
// exits with status 0 within `timeout`; otherwise it is killed and reaped.
Status run_tool(const std::vector<std::string>& argv, std::string_view input,
                std::chrono::milliseconds timeout);

}  // namespace tarrydex::tui
