// `show`: one idea by uuid or prefix, as the readable page, the markdown
// document or JSON.
#include "cli/commands.hpp"
#include "cli/ideas_format.hpp"
#include "cli/notices.hpp"
#include "core/text.hpp"
#include "ideas/idea_source.hpp"
#include "ideas/markdown.hpp"

namespace tarrydex::cli {

Status run_show(const ShowOptions& o, Context& ctx) {
  auto source = ideas::IdeaSource::open(ctx, ideas::Rules::commands());
  if (!source) return std::move(source).error();
  auto got = source->show(o.uuid);
  if (!got.has_data()) return std::move(*got.error);
  const Idea& idea = got.data;

  if (o.json) {
    ctx.out.out(to_json_pretty(idea) + "\n");
  } else if (o.markdown) {
    // Byte for byte for a pipe or a file; on a terminal the service's text
    // must not drive it.
    const std::string document = idea_to_markdown(idea);
    ctx.out.out(ctx.out.out_is_terminal() ? text::neutralize_controls(document) : document);
  } else {
    if (got.offline()) offline_notice(ctx.out, kShowingCached);
    ctx.out.out(format::idea_page(idea, ctx.out));
  }
  return {};
}

}  // namespace tarrydex::cli
