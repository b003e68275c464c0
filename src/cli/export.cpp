/*
 * Fetches one idea, renders it as markdown and sends it to standard output or a file, confirming
 * only the file case.
 */
#include "cli/export.hpp"

#include <fmt/format.h>

#include "cli/answer.hpp"
#include "cli/ideas_format.hpp"
#include "core/small_file.hpp"
#include "core/text.hpp"
#include "domain/markdown.hpp"

namespace tarrydex::cli {

Status run_export(const ExportOptions& o, Context& ctx) {
  // Offline the cached copy is exported without a notice.
  const auto ask = [&](ideas::IdeaSource& source) { return source.show(o.uuid, "Idea not found in cache"); };
  return with_answer(ctx, ask, [&](const ideas::Fetched<Idea>& got) -> Status {
    const std::string document = domain::idea_to_markdown(got.data);
    // An absent output compares unequal here, so it goes on to the name made from the idea.
    if (o.output == kStandardOutput) {
      print_document(ctx.out, document);
      return {};
    }
    const std::string path = o.output ? *o.output : format::export_file_name(got.data);
    // A failed write returns here, before the success line can be printed.
    if (Status written = files::replace_regular_file(path, document, fmt::format("Failed to write {}", path));
        !written) {
      return written;
    }
    // Only the displayed path is neutralized; the file was written under the path as given.
    ctx.out.print(
        fmt::format("{} Exported to {}\n", ctx.out.success_mark(), text::neutralize_controls(path)));
    return {};
  });
}

}  // namespace tarrydex::cli
