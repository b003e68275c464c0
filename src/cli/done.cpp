// `done`: flips an idea's done state on the service.
#include <fmt/format.h>

#include "cli/commands.hpp"
#include "cli/ideas_format.hpp"
#include "core/text.hpp"
#include "ideas/idea_source.hpp"

namespace tarrydex::cli {

Status run_done(const DoneOptions& o, Context& ctx) {
  auto source = ideas::IdeaSource::open(ctx, ideas::Rules::commands());
  if (!source) return std::move(source).error();
  auto got = source->toggle(o.uuid, /*resolve_prefix=*/true);
  if (!got.has_data()) return std::move(*got.error);
  const Idea& idea = got.data;

  if (o.json) {
    ctx.out.out(to_json_pretty(idea) + "\n");
    return {};
  }
  const std::string label = text::neutralize_controls(
      format::truncate(idea.summary_title() ? *idea.summary_title() : idea.content(), 60));
  if (idea.is_done()) {
    ctx.out.out(fmt::format("{} Marked as done: {}\n", ctx.out.check(), label));
  } else {
    ctx.out.out(fmt::format("{} Unmarked: {}\n", ctx.out.ballot(), label));
  }
  return {};
}

}  // namespace tarrydex::cli
