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

// Letters, digits, '-', '_' and '.' only: bash puts a completion on the
// command line as it stands, so nothing in it may be a character that the
// shell would split on, expand or run, nor one a terminal would obey.
bool plain_word(std::string_view s) {
  for (char c : s) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return !s.empty();
}

}  // namespace

void print_completion_ids(const Dirs& dirs, std::FILE* out) {
  (void)cache::each_cached_id_label(dirs.cache, kTitleChars,
                                    [out](std::string_view uuid, std::string_view title) {
                                      // A uuid that is not a plain word is no use to complete, and could be
                                      // a hostile service's command line.
                                      if (!plain_word(uuid)) return;
                                      std::string line(uuid);
                                      line += '\t';
                                      line += menu_text(title);
                                      line += '\n';
                                      std::fwrite(line.data(), 1, line.size(), out);
                                    });
}

Status run_complete_ids(const CompleteIdsOptions&, Context& ctx) {
  print_completion_ids(ctx.dirs, ctx.out.out_stream());
  return {};
}

}  // namespace tarrydex::cli
