// A terminal screen for tests: libvterm interprets the bytes a program wrote
// and the test reads back each cell's text, colours and attributes, the
// cursor's visibility and whether the alternate screen is active.
// ScreenSession joins it to a PtyProcess of the same size.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty.hpp"

struct VTerm;
struct VTermScreen;

namespace tarrydex::testing {

struct ScreenColor {
  enum class Kind { Default, Indexed, Rgb };
  Kind kind = Kind::Default;
  int index = 0;  // Indexed: 0..255 (8 is bright black)
  std::uint8_t r = 0, g = 0, b = 0;

  static ScreenColor indexed(int i) { return {Kind::Indexed, i, 0, 0, 0}; }
  static ScreenColor rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {Kind::Rgb, 0, r, g, b}; }
  bool operator==(const ScreenColor&) const = default;
};
std::string to_string(const ScreenColor& c);

struct ScreenCell {
  std::string text;  // UTF-8; empty for the right half of a wide character
  int width = 1;
  ScreenColor fg, bg;
  bool bold = false, underline = false, blink = false, reverse = false;
};

class Screen {
 public:
  Screen(int rows, int cols);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void feed(std::string_view bytes);
  void resize(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  ScreenCell cell(int row, int col) const;
  // A row's text: blank cells as spaces, wide characters once.
  std::string row_text(int row) const;
  // Every row joined with line feeds.
  std::string text() const;
  // The first (row, col) where `needle` starts within a row, if any.
  std::optional<std::pair<int, int>> find(std::string_view needle) const;
  bool cursor_visible() const { return cursor_visible_; }
  bool alt_screen() const { return alt_screen_; }

 private:
  static int on_termprop(int prop, void* value, void* user);

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_, cols_;
  bool cursor_visible_ = true;
  bool alt_screen_ = false;
};

// A program in a pseudo-terminal with a screen that follows its output.
class ScreenSession {
 public:
  ScreenSession(const std::vector<std::string>& argv, const Environment& env, int rows = 24, int cols = 80);

  PtyProcess& process() { return process_; }
  Screen& screen() { return screen_; }
  void send(std::string_view bytes) { process_.send(bytes); }
  // Reads output into the screen until `text` is on it or the time is up.
  bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout);
  // Reads output into the screen until `pred(screen)` holds or the time is up.
  template <class Pred>
  bool wait_until(Pred&& pred, std::chrono::milliseconds timeout);
  // Reads what is available for up to `timeout`.
  void pump(std::chrono::milliseconds timeout);
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  void resize(int rows, int cols);

 private:
  void sync();
  PtyProcess process_;
  Screen screen_;
  std::size_t fed_ = 0;
};

template <class Pred>
bool ScreenSession::wait_until(Pred&& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    sync();
    if (pred(screen_)) return true;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    process_.pump(std::min(left, std::chrono::milliseconds(20)));
  }
}

// Key presses as a terminal sends them.
namespace keys {
inline constexpr std::string_view Enter = "\r";
inline constexpr std::string_view Tab = "\t";
inline constexpr std::string_view BackTab = "\x1b[Z";
inline constexpr std::string_view Esc = "\x1b";
inline constexpr std::string_view Backspace = "\x7f";
inline constexpr std::string_view Up = "\x1b[A";
inline constexpr std::string_view Down = "\x1b[B";
inline constexpr std::string_view Right = "\x1b[C";
inline constexpr std::string_view Left = "\x1b[D";
inline constexpr std::string_view Home = "\x1b[H";
inline constexpr std::string_view End = "\x1b[F";
inline constexpr std::string_view PageUp = "\x1b[5~";
inline constexpr std::string_view PageDown = "\x1b[6~";
inline constexpr std::string_view Delete = "\x1b[3~";
inline constexpr std::string_view Insert = "\x1b[2~";
inline constexpr std::string_view CtrlC = "\x03";
inline constexpr std::string_view CtrlZ = "\x1a";
}  // namespace keys

// An interactive bash with job control, as a user's terminal runs one: no
// start-up files, "$ " as its prompt. Control-Z stops the program it runs
// and `fg` continues it. Ready once the first prompt is on the screen.
std::unique_ptr<ScreenSession> start_shell(const Environment& env, int rows = 24, int cols = 80);
// The first child process of `parent`, waiting up to two seconds for one;
// -1 when there is none.
int child_of(int parent);
// The state of a process as /proc shows it: 'R', 'S', 'T' (stopped), ...;
// '?' when it is gone.
char process_state(int pid);

}  // namespace tarrydex::testing
