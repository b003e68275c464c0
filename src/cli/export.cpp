// `export`: the idea's markdown document written to a file.
#include <fmt/format.h>

#include "cli/commands.hpp"
#include "cli/ideas_format.hpp"
#include "core/small_file.hpp"
#include "core/text.hpp"
#include "ideas/idea_source.hpp"
#include "ideas/markdown.hpp"

namespace tarrydex::cli {

Status run_export(const ExportOptions& o, Context& ctx) {
  auto source = ideas::IdeaSource::open(ctx, ideas::Rules::commands());
  if (!source) return std::move(source).error();
  // Offline the cached copy is exported without a notice.
  auto got = source->show(o.uuid, "Idea not found in cache");
  if (!got.has_data()) return std::move(*got.error);
  const std::string document = idea_to_markdown(got.data);
  const std::string path = o.output ? *o.output : format::export_file_name(got.data);
  if (Status written = files::replace_regular_file(path, document, fmt::format("Failed to write {}", path));
      !written) {
    return written;
  }
  ctx.out.out(fmt::format("{} Exported to {}\n", ctx.out.check(), text::neutralize_controls(path)));
  return {};
}

}  // namespace tarrydex::cli
