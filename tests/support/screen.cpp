/*
 * Turns a program's terminal output into cells, text and positions that tests can compare, with
 * libvterm doing the interpretation. In a ScreenSession the PtyProcess gathers raw bytes and sync
 * feeds the screen those past fed_, so reads made through the session show up on the screen. Cells
 * are fetched from libvterm on demand, while cursor visibility and the alternate screen arrive
 * through on_termprop during feeding. The remaining functions start a bash to run programs in and
 * look processes up in /proc.
 */
#include "support/screen.hpp"

#include <fmt/format.h>
#include <vterm.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tarrydex::testing {

namespace {

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+00E9 becomes C3 A9: the top bits 3 go into the lead byte, the low six bits 29 into the
    // next.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

ScreenColor convert(const VTermColor& c, bool is_fg) {
  // The default flag is tested first because such a colour also carries an indexed or RGB value,
  // which would otherwise be reported as if the program had chosen it.
  if (is_fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return {};
  if (VTERM_COLOR_IS_INDEXED(&c)) return ScreenColor::indexed(c.indexed.idx);
  return ScreenColor::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

}  // namespace

std::string to_string(const ScreenColor& c) {
  switch (c.kind) {
    case ScreenColor::Kind::Default:
      return "default";
    case ScreenColor::Kind::Indexed:
      return fmt::format("index {}", c.index);
    case ScreenColor::Kind::Rgb:
      return fmt::format("rgb({}, {}, {})", c.r, c.g, c.b);
  }
  return "?";
}

Screen::Screen(int rows, int cols) : rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows, cols);
  if (vt_ == nullptr) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  // libvterm keeps the pointer to this table, so it must outlive every Screen; the user pointer
  // tells the instances apart.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks cb{};
    cb.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
      return Screen::on_termprop(static_cast<int>(prop), val, user);
    };
    return cb;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // Without this libvterm has no alternate buffer and on_termprop would not hear of the switch.
  vterm_screen_enable_altscreen(screen_, 1);
  // Comes after the callbacks are set, so the initial property values reach this object.
  vterm_screen_reset(screen_, 1);
}

Screen::~Screen() {
  // This frees screen_ as well, which belongs to the VTerm.
  if (vt_ != nullptr) vterm_free(vt_);
}

int Screen::on_termprop(int prop, void* value, void* user) {
  auto* self = static_cast<Screen*>(user);
  auto* v = static_cast<VTermValue*>(value);
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = v->boolean != 0;
  if (prop == VTERM_PROP_ALTSCREEN) self->alt_screen_ = v->boolean != 0;
  // Non-zero tells libvterm that the property was accepted.
  return 1;
}

void Screen::feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

void Screen::resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
}

ScreenCell Screen::cell(int row, int col) const {
  VTermScreenCell c{};
  ScreenCell out;
  // A position outside the screen yields a blank cell of width 1.
  if (!vterm_screen_get_cell(screen_, VTermPos{row, col}, &c)) return out;
  // The right half of a wide character holds a marker instead of text.
  const bool right_half = c.chars[0] == static_cast<std::uint32_t>(-1);
  // A cell can hold a base character followed by combining marks; a zero ends the list, and a
  // leading zero leaves the text empty.
  for (int i = 0; !right_half && i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i)
    append_utf8(out.text, c.chars[i]);
  out.width = right_half ? 0 : c.width;
  out.fg = convert(c.fg, true);
  out.bg = convert(c.bg, false);
  out.bold = c.attrs.bold != 0;
  out.underline = c.attrs.underline != 0;
  out.blink = c.attrs.blink != 0;
  out.reverse = c.attrs.reverse != 0;
  return out;
}

std::string Screen::row_text(int row) const {
  std::string out;
  for (int col = 0; col < cols_; ++col) {
    ScreenCell c = cell(row, col);
    // The right half adds nothing, as its character was already added from the column before: a
    // wide character and "x" fill three columns but give two characters.
    if (c.width == 0 && c.text.empty() && col > 0 && cell(row, col - 1).width == 2) continue;
    out += c.text.empty() ? std::string(" ") : c.text;
  }
  return out;
}

std::string Screen::text() const {
  std::string out;
  for (int row = 0; row < rows_; ++row) {
    if (row > 0) out += '\n';
    out += row_text(row);
  }
  return out;
}

std::optional<std::pair<int, int>> Screen::find(std::string_view needle) const {
  for (int row = 0; row < rows_; ++row) {
    std::string line = row_text(row);
    auto pos = line.find(needle);
    if (pos == std::string::npos) continue;
    // Convert the byte offset into a column by walking the cells.
    int col = 0;
    std::size_t bytes = 0;
    // Must count bytes just as row_text emits them, a blank cell being one space. With "é ok" and
    // needle "ok", the offset 3 is used up by "é" (2 bytes) and the space (1), giving column 2.
    while (col < cols_ && bytes < pos) {
      ScreenCell c = cell(row, col);
      bytes += c.text.empty() ? 1 : c.text.size();
      col += c.width == 2 ? 2 : 1;
    }
    return std::make_pair(row, col);
  }
  return std::nullopt;
}

ScreenSession::ScreenSession(const std::vector<std::string>& argv, const Environment& env, int rows, int cols)
    : process_(argv, env, rows, cols), screen_(rows, cols) {}

void ScreenSession::sync() {
  const std::string& out = process_.output();
  // Output only ever grows, so an offset stays valid where a pointer might not. A chunk may end
  // inside an escape sequence, since libvterm keeps its parsing state between writes.
  if (fed_ < out.size()) {
    screen_.feed(std::string_view(out).substr(fed_));
    fed_ = out.size();
  }
}

bool ScreenSession::wait_for_text(std::string_view text, std::chrono::milliseconds timeout) {
  return wait_until([&](const Screen& s) { return s.find(text).has_value(); }, timeout);
}

void ScreenSession::pump(std::chrono::milliseconds timeout) {
  process_.pump(timeout);
  sync();
}

std::optional<int> ScreenSession::wait_exit(std::chrono::milliseconds timeout) {
  auto status = process_.wait_exit(timeout);
  // The process read its last output on its own, so the screen still has to catch up.
  sync();
  return status;
}

void ScreenSession::resize(int rows, int cols) {
  // The screen changes first, so what the child redraws after SIGWINCH is interpreted at the new
  // size.
  screen_.resize(rows, cols);
  process_.resize(rows, cols);
}

std::unique_ptr<ScreenSession> start_shell(const Environment& env, int rows, int cols) {
  Environment shell_env = env;
  shell_env["PS1"] = "$ ";
  // bash would run this command before each prompt, and its output could disturb the screen.
  shell_env.erase("PROMPT_COMMAND");
  auto s = std::make_unique<ScreenSession>(
      std::vector<std::string>{"/bin/bash", "--norc", "--noprofile", "-i"}, shell_env, rows, cols);
  if (!s->wait_for_text("$ ", std::chrono::seconds(15))) throw std::runtime_error("the shell did not start");
  return s;
}

int child_of(int parent) {
  const std::string path = fmt::format("/proc/{0}/task/{0}/children", parent);
  // 200 tries, 10 ms apart, make the two seconds. The file lists only children started by the
  // parent's main thread, and while it is empty the extraction fails and the loop goes on.
  for (int i = 0; i < 200; ++i) {
    std::ifstream f(path);
    int pid = 0;
    if (f >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

char process_state(int pid) {
  std::ifstream f(fmt::format("/proc/{}/stat", pid));
  std::string stat;
  std::getline(f, stat);
  // "pid (name) S ...": the name may hold spaces and parentheses.
  const auto close = stat.rfind(')');
  // A process that is gone leaves stat empty, so no parenthesis is found. In "42 (a) b) S 1" the
  // last one is followed by a space and then the state, hence the offset of 2.
  if (close == std::string::npos || close + 2 >= stat.size()) return '?';
  return stat[close + 2];
}

}  // namespace tarrydex::testing
