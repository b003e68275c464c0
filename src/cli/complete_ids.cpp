#include "cli/complete_ids.hpp"

#include <string>

#include "cache/id_labels.hpp"
#include "core/text.hpp"

namespace tarrydex::cli {
namespace {

constexpr std::size_t kTitleChars = 60;

// One line of a completion menu: control characters harmless, line ends
// and tabs (the field separator) as blanks, cut to a short width. Only the
// start can show, so the rest is never looked at.
std::string menu_text(std::string_view title) {
  std::size_t cut = 0;
  for (std::size_t count = 0; count < kTitleChars && cut < title.size(); ++count) {
    char32_t cp = 0;
    cut += text::decode_at(title, cut, cp);
  }
  std::string flat(title.substr(0, cut));
  for (char& c : flat) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return text::neutralize_controls(flat);
}

// Printable ASCII only: nothing a shell would split on or a terminal obey.
bool plain_word(std::string_view s) {
  for (char c : s) {
    if (c <= ' ' || c > '~') return false;
  }
  return !s.empty();
}

}  // namespace

void print_completion_ids(const Dirs& dirs, std::FILE* out) {
  auto labels = cached_id_labels(dirs.cache);
  if (!labels) return;
  std::string text;
  for (const IdLabel& l : *labels) {
    // A uuid the shell would split or that could drive the terminal is
    // no use to complete.
    if (!plain_word(l.uuid)) continue;
    text += l.uuid;
    text += '\t';
    text += menu_text(l.title);
    text += '\n';
  }
  std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace tarrydex::cli
