#include "cli/search.hpp"

#include <fmt/format.h>

#include "cli/answer.hpp"
#include "cli/ideas_format.hpp"
#include "cli/notices.hpp"
#include "core/text.hpp"

namespace tarrydex::cli {

Status run_search(const SearchOptions& o, Context& ctx) {
  const domain::IdeaFilter filter = filter_of(o);
  const std::string today = domain::utc_date(ctx.clock.now());
  const auto ask = [&](ideas::IdeaSource& source) {
    return source.search(o.query,
                         domain::TopIdeas(std::nullopt, limit_unless_all(o.limit, o.all), ctx.clock.now()),
                         [&](const Idea& idea) { return filter.keeps(idea, today); });
  };
  return with_answer(ctx, ask, [&](const ideas::Fetched<std::vector<Idea>>& got) -> Status {
    if (o.json) return print_json(ctx.out, got.data);
    if (got.offline()) offline_notice(ctx.out, kSearchingCached);
    if (o.tsv) {
      ctx.out.print(format::ideas_tsv(got.data, o.header));
      return {};
    }
    const std::string query = text::neutralize_controls(o.query);
    if (got.data.empty()) {
      ctx.out.print(fmt::format("No ideas found for \"{}\".\n", query));
      return {};
    }
    ctx.out.print(
        fmt::format("{}\n\n{} results for \"{}\".\n", format::ideas_table(got.data), got.data.size(), query));
    return {};
  });
}

}  // namespace tarrydex::cli
