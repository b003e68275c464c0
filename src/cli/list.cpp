// `list`: every idea, filtered, sorted and cut on this side, as the rounded
// table or as JSON.
#include <fmt/format.h>

#include "cli/commands.hpp"
#include "cli/ideas_format.hpp"
#include "cli/notices.hpp"
#include "ideas/idea_source.hpp"

namespace tarrydex::cli {

Status run_list(const ListOptions& o, Context& ctx) {
  auto source = ideas::IdeaSource::open(ctx, ideas::Rules::commands());
  if (!source) return std::move(source).error();
  auto got = source->list(TopIdeas(o.sort, o.limit, ctx.clock.now()),
                          [&](const Idea& idea) { return !(o.hide_done && idea.is_done()); });
  if (!got.has_data()) return std::move(*got.error);
  const std::vector<Idea>& list = got.data;

  if (o.json) {
    ctx.out.out(to_json_pretty(list) + "\n");
    return {};
  }
  if (got.offline()) offline_notice(ctx.out, kShowingCached);
  if (list.empty()) {
    ctx.out.out("No ideas found.\n");
    return {};
  }
  ctx.out.out(fmt::format("{}\n\n{} ideas. Use `tarrydex show <uuid>` to view details.\n",
                          format::ideas_table(list), list.size()));
  return {};
}

}  // namespace tarrydex::cli
