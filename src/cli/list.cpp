#include "cli/list.hpp"

#include <fmt/format.h>

#include "cli/answer.hpp"
#include "cli/ideas_format.hpp"
#include "cli/notices.hpp"

namespace tarrydex::cli {

Status run_list(const ListOptions& o, Context& ctx) {
  const domain::IdeaFilter filter = filter_of(o, o.hide_done);
  const std::string today = domain::utc_date(ctx.clock.now());
  const auto ask = [&](ideas::IdeaSource& source) {
    return source.list(domain::TopIdeas(o.sort, limit_unless_all(o.limit, o.all), ctx.clock.now()),
                       [&](const Idea& idea) { return filter.keeps(idea, today); });
  };
  return with_answer(ctx, ask, [&](const ideas::Fetched<std::vector<Idea>>& got) -> Status {
    if (o.json) return print_json(ctx.out, got.data);
    if (got.offline()) offline_notice(ctx.out, kShowingCached);
    if (o.tsv) {
      ctx.out.print(format::ideas_tsv(got.data, o.header));
      return {};
    }
    if (got.data.empty()) {
      ctx.out.print("No ideas found.\n");
      return {};
    }
    ctx.out.print(fmt::format("{}\n\n{} ideas. Use `tarrydex show <uuid>` to view details.\n",
                              format::ideas_table(got.data), got.data.size()));
    return {};
  });
}

}  // namespace tarrydex::cli
