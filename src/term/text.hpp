// Styled text: a span is a run of text in one style, a line a row of spans.
// Text here is data: widgets cut or wrap it, they never interpret escapes
// (control characters take no cell at all).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "term/style.hpp"

namespace tarrydex::term {

struct Span {
  std::string content;
  Style style;

  Span() = default;
  Span(std::string text, Style s = {}) : content(std::move(text)), style(s) {}  // NOLINT: implicit by design
  Span(const char* text, Style s = {}) : content(text), style(s) {}             // NOLINT
};

struct Line {
  std::vector<Span> spans;
  Style style;  // under every span's own style

  Line() = default;
  Line(std::vector<Span> s, Style st = {}) : spans(std::move(s)), style(st) {}                // NOLINT
  Line(std::string text, Style st = {}) : style(st) { spans.emplace_back(std::move(text)); }  // NOLINT
  Line(const char* text, Style st = {}) : style(st) { spans.emplace_back(text); }             // NOLINT

  // Display columns of the whole line.
  std::size_t width() const;
};

using Text = std::vector<Line>;

// Splits at line feeds (a carriage return just before one is dropped) into
// lines of one style; a final line feed adds no empty line, and an empty
// text has no lines at all.
Text text_from_lines(const std::string& s, Style style = {});

}  // namespace tarrydex::term
