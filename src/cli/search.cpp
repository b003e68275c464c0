// `search`: the service's matches, cut to the limit in the order received.
#include <fmt/format.h>

#include "cli/commands.hpp"
#include "cli/ideas_format.hpp"
#include "cli/notices.hpp"
#include "core/text.hpp"
#include "ideas/idea_source.hpp"

namespace tarrydex::cli {

Status run_search(const SearchOptions& o, Context& ctx) {
  auto source = ideas::IdeaSource::open(ctx, ideas::Rules::commands());
  if (!source) return std::move(source).error();
  auto got = source->search(o.query, TopIdeas(std::nullopt, o.limit, ctx.clock.now()));
  if (!got.has_data()) return std::move(*got.error);
  const std::vector<Idea>& matches = got.data;

  if (o.json) {
    ctx.out.out(to_json_pretty(matches) + "\n");
    return {};
  }
  if (got.offline()) offline_notice(ctx.out, kSearchingCached);
  const std::string query = text::neutralize_controls(o.query);
  if (matches.empty()) {
    ctx.out.out(fmt::format("No ideas found for \"{}\".\n", query));
    return {};
  }
  ctx.out.out(
      fmt::format("{}\n\n{} results for \"{}\".\n", format::ideas_table(matches), matches.size(), query));
  return {};
}

}  // namespace tarrydex::cli
