#include "cli/complete_ids.hpp"

#include <string>

#include "cache/id_labels.hpp"
#include "core/text.hpp"

namespace tarrydex::cli {
namespace {

constexpr std::size_t kTitleChars = 60;

// One line of a completion menu: control characters harmless, and line
// ends and tabs (the field separator) as blanks.
std::string menu_text(std::string_view title) {
  std::string flat(title);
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
  (void)each_cached_id_label(dirs.cache, kTitleChars, [out](std::string_view uuid, std::string_view title) {
    // A uuid the shell would split or that could drive the terminal is
    // no use to complete.
    if (!plain_word(uuid)) return;
    std::string line(uuid);
    line += '\t';
    line += menu_text(title);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out);
  });
}

}  // namespace tarrydex::cli
