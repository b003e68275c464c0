// The terminal session over a back end (backend.hpp): frames drawn through a
// callback into a buffer, of which only the cells that changed since the
// previous frame are written; input read with a time-out and decoded into
// key, mouse and resize events. Mouse reporting is switched on only when
// asked; focus, key-release and bracketed-paste reporting never are.
//
// `open` and `init` run it over the controlling terminal (tty_backend.hpp:
// raw mode, the alternate screen and a hidden cursor while it is open);
// tests run it over one in memory (memory_backend.hpp). The back end is put
// back by `restore` and by the destructor.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "term/backend.hpp"
#include "term/buffer.hpp"
#include "term/input.hpp"
#include "term/table.hpp"

namespace tarrydex::term {

// What a draw callback gets: the buffer of the frame being built, covering
// the whole screen. Widgets render into it; nothing reaches the terminal
// until the callback returns.
class Frame {
 public:
  explicit Frame(Buffer& buffer) : buffer_(buffer) {}
  Rect area() const { return buffer_.area(); }
  Buffer& buffer() { return buffer_; }
  template <class Widget>
  void render(const Widget& widget, Rect area) {
    widget.render(area, buffer_);
  }
  void render(const Table& table, Rect area, TableState& state) { table.render(area, buffer_, state); }

 private:
  Buffer& buffer_;
};

class Terminal {
 public:
  // Over a back end of its own.
  explicit Terminal(std::unique_ptr<Backend> backend);
  // Over a back end the caller keeps alive for as long as the terminal
  // (a test reads it afterwards).
  static Terminal over(Backend& backend);
  // Opens /dev/tty and enters raw mode and the alternate screen; with
  // `mouse`, the terminal also reports the mouse (SGR encoding) until it is
  // restored.
  static Result<Terminal> open(bool mouse = false);
  // Like open(), but a failure ends the program: "failed to initialize
  // terminal: {cause}" on standard error and exit status 1.
  static Terminal init(bool mouse = false);

  Terminal(Terminal&&) noexcept;
  Terminal& operator=(Terminal&&) noexcept;
  // Restores the terminal if that is still owed (see restore()).
  ~Terminal();

  // Builds one frame with `render` and writes the difference to the last
  // one. A change of the terminal's size clears the screen and redraws it all.
  Status draw(const std::function<void(Frame&)>& render);
  // Waits up to `timeout` for an event. A lone ESC is told from the start of
  // a sequence by waiting a little (25 ms, within the time-out) for more bytes.
  // A zero time-out takes what has already arrived without waiting, except
  // for those 25 ms after a lone ESC. The wait also ends, with no event,
  // as soon as one of `also` (the caller's descriptors) is ready; their
  // revents say which.
  Result<std::optional<Event>> poll_event(std::chrono::milliseconds timeout, std::span<pollfd> also = {});
  // A key whose bytes have all arrived already (the rest of a paste), without
  // waiting and without reading the terminal; none when there is no such key.
  std::optional<KeyEvent> take_ready_key();
  // The same for a key or a mouse report.
  std::optional<InputEvent> take_ready_event();
  // The screen as of the last draw or resize event.
  Rect size() const;
  // Writes bytes outside any frame (for example an OSC 52 clipboard escape).
  // They must not move the cursor or change the pen.
  Status write_raw(std::string_view bytes);

  // The next frame is written whole, as after a resize (Control-L).
  void redraw_all();
  // Gives the terminal back and stops the program (Control-Z); once it is
  // continued, the next poll_event reports a resize of the same size and
  // the frame after it is written whole.
  void suspend();

  // Raw mode off, leave the alternate screen, cursor shown; repeat calls do
  // nothing. A failure prints "Failed to restore terminal: {error}" on
  // standard error and is otherwise ignored.
  void restore();
  // The same, handing the failure back instead of printing it.
  Status try_restore();

  // Bytes the last draw wrote (0 for a frame that changed nothing).
  std::size_t last_frame_bytes() const;
  // The last frame written, as built.
  const Buffer& frame() const;
  // How many frames have been built.
  std::size_t frames_drawn() const;
  // Draws every later frame without colours (see monochrome.hpp).
  void set_monochrome(bool on);

 private:
  struct State;
  explicit Terminal(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace tarrydex::term
