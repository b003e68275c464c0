/*
 * Fetches the ideas through `with_answer` and prints them as JSON, as a table with a count, or as
 * a short line when there are none.
 */
#include "cli/list.hpp"

#include <fmt/format.h>

#include "cli/answer.hpp"
#include "cli/ideas_format.hpp"
#include "cli/notices.hpp"

namespace tarrydex::cli {

Status run_list(const ListOptions& o, Context& ctx) {
  const auto ask = [&](ideas::IdeaSource& source) {
    return source.list(domain::TopIdeas(o.sort, limit_unless_all(o.limit, o.all), ctx.clock.now()),
                       [&](const Idea& idea) { return !(o.hide_done && idea.is_done()); });
  };
  return with_answer(ctx, ask, [&](const ideas::Fetched<std::vector<Idea>>& got) -> Status {
    // JSON is printed before the offline check, so it comes without the notice or the closing
    // hint.
    if (o.json) return print_json(ctx.out, got.data);
    if (got.offline()) offline_notice(ctx.out, kShowingCached);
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
