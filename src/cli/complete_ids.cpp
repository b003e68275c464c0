#include "cli/complete_ids.hpp"

#include <string>

#include "cache/id_labels.hpp"
#include "core/text.hpp"

namespace tarrydex::cli {
namespace {

constexpr std::size_t kTitleChars = 60;

// One line of a completion menu: control characters harmless, line ends
// and tabs (the field separator) as blanks, cut to a short width.
std::string menu_text(const std::string& title) {
  std::string flat;
  for (char c : title) flat += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  std::string safe = text::neutralize_controls(flat);
  std::string out;
  std::size_t count = 0;
  text::for_each_code_point(safe, [&](char32_t cp, std::size_t, std::size_t) {
    if (count++ < kTitleChars) text::append_utf8(out, cp);
  });
  return out;
}

}  // namespace

void print_completion_ids(const Dirs& dirs, std::FILE* out) {
  auto labels = cached_id_labels(dirs.cache);
  if (!labels) return;
  std::string text;
  for (const IdLabel& l : *labels) {
    // A uuid the shell would split or that could drive the terminal is
    // no use to complete.
    if (l.uuid.find_first_of(" \t\r\n") != std::string::npos || text::neutralize_controls(l.uuid) != l.uuid) {
      continue;
    }
    text += l.uuid;
    text += '\t';
    text += menu_text(l.title);
    text += '\n';
  }
  std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace tarrydex::cli
