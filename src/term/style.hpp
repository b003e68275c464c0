// Colours and text attributes of a terminal cell, and the partial style that
// widgets layer on top of each other (a field left unset keeps what is below).
#pragma once

#include <cstdint>
#include <optional>

namespace tarrydex::term {

// A colour: the terminal's default, one of the 16 palette entries, or 24-bit RGB.
class Color {
 public:
  enum class Kind : std::uint8_t { Default, Indexed, Rgb };

  constexpr Color() = default;
  static constexpr Color indexed(std::uint8_t index) { return Color(Kind::Indexed, index, 0, 0); }
  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Color(Kind::Rgb, r, g, b);
  }

  constexpr Kind kind() const { return kind_; }
  constexpr std::uint8_t index() const { return a_; }  // Indexed only
  constexpr std::uint8_t r() const { return a_; }      // Rgb only
  constexpr std::uint8_t g() const { return b_; }
  constexpr std::uint8_t b() const { return c_; }
  constexpr bool operator==(const Color&) const = default;

 private:
  constexpr Color(Kind k, std::uint8_t a, std::uint8_t b, std::uint8_t c) : kind_(k), a_(a), b_(b), c_(c) {}
  Kind kind_ = Kind::Default;
  std::uint8_t a_ = 0, b_ = 0, c_ = 0;
};

// The 16-colour palette; DarkGray is the palette's bright black (index 8).
namespace colors {
inline constexpr Color Default{};
inline constexpr Color Black = Color::indexed(0);
inline constexpr Color Red = Color::indexed(1);
inline constexpr Color Green = Color::indexed(2);
inline constexpr Color Yellow = Color::indexed(3);
inline constexpr Color Blue = Color::indexed(4);
inline constexpr Color Magenta = Color::indexed(5);
inline constexpr Color Cyan = Color::indexed(6);
inline constexpr Color Gray = Color::indexed(7);
inline constexpr Color DarkGray = Color::indexed(8);
inline constexpr Color LightRed = Color::indexed(9);
inline constexpr Color LightGreen = Color::indexed(10);
inline constexpr Color LightYellow = Color::indexed(11);
inline constexpr Color LightBlue = Color::indexed(12);
inline constexpr Color LightMagenta = Color::indexed(13);
inline constexpr Color LightCyan = Color::indexed(14);
inline constexpr Color White = Color::indexed(15);  // bright white
}  // namespace colors

// Text attributes as a bit set.
enum class Modifier : std::uint8_t {
  None = 0,
  Bold = 1 << 0,
  Underline = 1 << 1,
  SlowBlink = 1 << 2,
  Reverse = 1 << 3,
};
constexpr Modifier operator|(Modifier a, Modifier b) {
  return static_cast<Modifier>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr Modifier operator&(Modifier a, Modifier b) {
  return static_cast<Modifier>(static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b));
}
constexpr Modifier operator~(Modifier a) {
  return static_cast<Modifier>(~static_cast<std::uint8_t>(a) & 0x0F);
}
constexpr bool has(Modifier set, Modifier m) { return (set & m) != Modifier::None; }

// A partial style: unset colours keep the colour underneath; `add` switches
// attributes on and `remove` switches them off.
struct Style {
  std::optional<Color> fg;
  std::optional<Color> bg;
  Modifier add = Modifier::None;
  Modifier remove = Modifier::None;

  constexpr Style fg_color(Color c) const {
    Style s = *this;
    s.fg = c;
    return s;
  }
  constexpr Style bg_color(Color c) const {
    Style s = *this;
    s.bg = c;
    return s;
  }
  constexpr Style with(Modifier m) const {
    Style s = *this;
    s.add = s.add | m;
    s.remove = s.remove & ~m;
    return s;
  }
  constexpr Style bold() const { return with(Modifier::Bold); }
  constexpr Style underline() const { return with(Modifier::Underline); }
  constexpr Style slow_blink() const { return with(Modifier::SlowBlink); }
  constexpr Style reversed() const { return with(Modifier::Reverse); }

  // `other` layered on top of this style.
  constexpr Style patch(const Style& other) const {
    Style s = *this;
    if (other.fg) s.fg = other.fg;
    if (other.bg) s.bg = other.bg;
    s.add = (s.add & ~other.remove) | other.add;
    s.remove = (s.remove & ~other.add) | other.remove;
    return s;
  }
  constexpr bool operator==(const Style&) const = default;
};

// Shorthand for the common case: Style{}.fg_color(c).
constexpr Style fg(Color c) { return Style{}.fg_color(c); }

}  // namespace tarrydex::term
