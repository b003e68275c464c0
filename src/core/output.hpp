// The one output facility: standard output and standard error, whether
// standard output is a terminal, and the colour switches NO_COLOR, CLICOLOR
// and CLICOLOR_FORCE, decided for each stream by its own terminal test.
// Every styled text of the command line goes through it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tarrydex {

enum class Color { None, Black, Red, Green, Yellow, Blue, Magenta, Cyan, White };

struct TextStyle {
  Color fg = Color::None;
  bool bold = false;
  bool dim = false;
  bool underline = false;
};

namespace styles {
inline constexpr TextStyle kSuccess{Color::Green, true, false, false};   // "✓"
inline constexpr TextStyle kPending{Color::Yellow, true, false, false};  // "☐"
inline constexpr TextStyle kNotice{Color::Yellow, true, false, false};   // "!"
inline constexpr TextStyle kHeading{Color::Cyan, true, false, false};
inline constexpr TextStyle kDim{Color::None, false, true, false};
inline constexpr TextStyle kBold{Color::None, true, false, false};
inline constexpr TextStyle kTitle{Color::None, true, false, true};
}  // namespace styles

// Colour decision from the switches for one stream: CLICOLOR_FORCE
// (anything but "0") wins, then NO_COLOR (anything) switches off, then
// CLICOLOR "0" switches off, else colour follows whether the stream is a
// terminal.
bool colors_enabled(bool stream_is_terminal, const char* no_color, const char* clicolor,
                    const char* clicolor_force);

// ANSI form of `text` in `style`; the text unchanged when `enabled` is false
// or the style is plain.
std::string paint(const TextStyle& style, std::string_view text, bool enabled);

class Output {
 public:
  // `colors` for standard output; standard error's follow them unless given.
  Output(std::FILE* out, std::FILE* err, bool colors, bool out_is_terminal = false,
         std::optional<bool> err_colors = std::nullopt)
      : out_(out),
        err_(err),
        colors_(colors),
        err_colors_(err_colors.value_or(colors)),
        out_is_terminal_(out_is_terminal) {}

  // Standard output and standard error, each one's colours decided by the
  // environment and its own terminal test.
  static Output standard();

  bool colors() const { return colors_; }
  bool err_colors() const { return err_colors_; }
  // Whether standard output is a terminal: text from the service is then
  // shown with its control characters made harmless.
  bool out_is_terminal() const { return out_is_terminal_; }
  std::string paint(const TextStyle& style, std::string_view text) const {
    return tarrydex::paint(style, text, colors_);
  }
  std::string success_mark() const { return paint(styles::kSuccess, "✓"); }
  std::string undone_mark() const { return paint(styles::kPending, "☐"); }
  std::string notice_mark() const { return paint(styles::kNotice, "!"); }
  // The same for text bound for standard error.
  std::string err_paint(const TextStyle& style, std::string_view text) const {
    return tarrydex::paint(style, text, err_colors_);
  }
  std::string err_notice_mark() const { return err_paint(styles::kNotice, "!"); }

  // Standard output is checked: a failed write or flush is remembered (see
  // stdout_failure) so the command can end with an error instead of
  // reporting success. Standard error is best effort.
  void print(std::string_view text) const;
  void print_err(std::string_view text) const;
  std::FILE* out_stream() const { return out_; }
  std::FILE* err_stream() const { return err_; }

  // While the full-screen application owns the terminal, what would go to
  // standard error (a cache warning, say) would scribble over its screen:
  // it is kept until release_errors() prints it.
  void hold_errors() { holding_ = true; }
  void release_errors();

 private:
  static bool write(std::FILE* f, std::string_view text);
  std::FILE* out_;
  std::FILE* err_;
  bool colors_;
  bool err_colors_;
  bool out_is_terminal_;
  bool holding_ = false;
  mutable std::string held_;
};

// The error of the first failed write or flush of standard output in this
// process (through Output or the final flush), if any: "Failed to write to
// standard output" over the system's message. A closed pipe never gets
// here: SIGPIPE ends the process quietly first, as for any filter.
std::optional<Error> stdout_failure();
// Flushes standard output and returns stdout_failure().
std::optional<Error> flush_stdout();

}  // namespace tarrydex
