#include "tui/views/cells.hpp"

#include "core/text.hpp"

namespace tarrydex::tui::views {

std::string safe(std::string_view s) { return text::neutralize_controls(s); }

std::string fit(std::string_view s, std::size_t columns) { return term::fit(safe_source(s), columns); }

// neutralize_controls maps each code point on its own, as a filter must.
term::TextSource safe_source(std::string_view s) { return term::TextSource(s, &safe); }

std::string_view cut_bytes(std::string_view s, std::size_t max_bytes) {
  std::size_t end = 0;
  while (end < s.size()) {
    char32_t cp = 0;
    const std::size_t n = text::decode_at(s, end, cp);
    if (end + n > max_bytes) break;
    end += n;
  }
  return s.substr(0, end);
}

std::string row_title(const Idea& idea, std::size_t columns) {
  if (idea.summary_title()) return fit(*idea.summary_title(), columns);
  return fit(cut_bytes(idea.content(), 50), columns);
}

}  // namespace tarrydex::tui::views
