#include "term/terminal.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "term/diff_writer.hpp"
#include "term/monochrome.hpp"
#include "term/tty_backend.hpp"

namespace tarrydex::term {

namespace {

using Clock = std::chrono::steady_clock;

// How long the rest of an escape sequence may take to arrive before a lone
// ESC is taken as the Esc key.
constexpr std::chrono::milliseconds kEscapeWait{25};

}  // namespace

struct Terminal::State {
  std::unique_ptr<Backend> owned;
  Backend* backend = nullptr;
  Buffer previous;
  Buffer current;
  DiffWriter writer;
  KeyDecoder decoder;
  std::string out;
  bool full_redraw = true;
  bool open = true;
  bool resize_noted = false;
  bool monochrome = false;
  std::size_t last_frame_bytes = 0;
  std::size_t frames = 0;

  explicit State(Backend& b) : backend(&b) {
    if (auto area = b.size()) {
      previous.reset(*area);
      current.reset(*area);
    }
  }
};

Terminal::Terminal(std::unique_ptr<State> state) : s_(std::move(state)) {}

Terminal::Terminal(std::unique_ptr<Backend> backend) : s_(std::make_unique<State>(*backend)) {
  s_->owned = std::move(backend);
}

Terminal Terminal::over(Backend& backend) { return Terminal(std::make_unique<State>(backend)); }

Terminal::Terminal(Terminal&&) noexcept = default;
Terminal& Terminal::operator=(Terminal&& other) noexcept {
  if (this != &other) {
    if (s_) restore();
    s_ = std::move(other.s_);
  }
  return *this;
}

Terminal::~Terminal() {
  if (s_) restore();
}

Result<Terminal> Terminal::open(bool mouse) {
  auto tty = TtyBackend::open(mouse);
  if (!tty) return std::move(tty).error();
  return Terminal(std::move(tty).value());
}

Terminal Terminal::init(bool mouse) {
  auto t = open(mouse);
  if (!t) {
    std::fprintf(stderr, "failed to initialize terminal: %s\n", t.error().message().c_str());
    std::exit(1);
  }
  return std::move(t).value();
}

Rect Terminal::size() const { return s_->current.area(); }

std::size_t Terminal::last_frame_bytes() const { return s_->last_frame_bytes; }

const Buffer& Terminal::frame() const { return s_->previous; }

std::size_t Terminal::frames_drawn() const { return s_->frames; }

void Terminal::set_monochrome(bool on) { s_->monochrome = on; }

Status Terminal::draw(const std::function<void(Frame&)>& render) {
  State& s = *s_;
  auto area = s.backend->size();
  if (!area) return std::move(area).error();
  if (*area != s.current.area()) {
    s.previous.reset(*area);
    s.full_redraw = true;
  }
  s.current.reset(*area);
  Frame frame(s.current);
  render(frame);
  // Here, once for every view: the frame as built is what the diff sees.
  if (s.monochrome) drop_colors(s.current);
  ++s.frames;
  s.out.clear();
  if (s.full_redraw) {
    s.writer.full(s.current, s.out);
  } else {
    s.writer.diff(s.previous, s.current, s.out);
  }
  s.last_frame_bytes = s.out.size();
  if (!s.out.empty()) {
    if (Status w = s.backend->write(s.out); !w) {
      s.writer.invalidate();
      s.full_redraw = true;
      return w;
    }
  }
  s.full_redraw = false;
  std::swap(s.previous, s.current);
  return {};
}

namespace {

std::optional<Event> as_event(const InputEvent& e) {
  return std::visit([](const auto& x) { return std::optional<Event>(x); }, e);
}

}  // namespace

Result<std::optional<Event>> Terminal::poll_event(std::chrono::milliseconds timeout, std::span<pollfd> also) {
  State& s = *s_;
  const auto deadline = Clock::now() + timeout;
  // Even a zero time-out looks once at what has arrived: that is how a
  // network call's wait reads the keys typed meanwhile.
  bool asked = false;
  for (;;) {
    if (std::exchange(s.resize_noted, false)) {
      auto area = s.backend->size();
      if (area && *area != s.current.area()) {
        return std::optional<Event>(ResizeEvent{area->width, area->height});
      }
    }
    if (auto k = s.decoder.next_event(false)) return as_event(*k);

    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (s.decoder.pending()) {
      // A look without a time-out still gives the rest of a sequence its
      // moment: an arrow key split across reads must not turn into Esc.
      left = timeout.count() <= 0 ? kEscapeWait : std::min(left, kEscapeWait);
    }
    if (left.count() <= 0 && asked) {
      if (auto k = s.decoder.next_event(true)) return as_event(*k);
      return std::optional<Event>();
    }
    auto input = s.backend->wait(std::max(left, std::chrono::milliseconds(0)), also);
    asked = true;
    if (!input) return std::move(input).error();
    // The caller's descriptors first: what is pending waits for the next look.
    if (input->others_ready) return std::optional<Event>();
    s.resize_noted = s.resize_noted || input->resized;
    if (input->redraw) {
      // Reported like a resize, so that the caller draws; the frame then
      // goes out whole.
      s.writer.invalidate();
      s.full_redraw = true;
      s.resize_noted = false;
      auto area = s.backend->size();
      if (!area) return std::move(area).error();
      return std::optional<Event>(ResizeEvent{area->width, area->height, true});
    }
    if (!input->bytes.empty()) {
      s.decoder.feed(input->bytes);
      continue;
    }
    if (input->resized) continue;
    // The wait ran its course without a byte: what is pending is all there is.
    if (s.decoder.pending()) {
      if (auto k = s.decoder.next_event(true)) return as_event(*k);
      continue;
    }
    return std::optional<Event>();
  }
}

std::optional<KeyEvent> Terminal::take_ready_key() {
  if (s_->resize_noted) return std::nullopt;  // the resize goes first
  return s_->decoder.next(false);
}

std::optional<InputEvent> Terminal::take_ready_event() {
  if (s_->resize_noted) return std::nullopt;  // the resize goes first
  return s_->decoder.next_event(false);
}

Status Terminal::write_raw(std::string_view bytes) { return s_->backend->write(bytes); }

void Terminal::redraw_all() {
  s_->writer.invalidate();
  s_->full_redraw = true;
}

void Terminal::suspend() { s_->backend->suspend(); }

Status Terminal::try_restore() {
  if (!s_ || !s_->open) return {};
  s_->open = false;
  return s_->backend->restore();
}

void Terminal::restore() {
  if (Status st = try_restore(); !st) {
    std::fprintf(stderr, "Failed to restore terminal: %s\n", st.error().message().c_str());
  }
}

}  // namespace tarrydex::term
