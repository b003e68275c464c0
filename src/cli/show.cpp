/*
 * Fetches one idea through `with_answer` and prints it in one of three forms.
 */
#include "cli/show.hpp"

#include "cli/answer.hpp"
#include "cli/ideas_format.hpp"
#include "cli/notices.hpp"
#include "core/text.hpp"
#include "domain/markdown.hpp"

namespace tarrydex::cli {

Status run_show(const ShowOptions& o, Context& ctx) {
  const auto ask = [&](ideas::IdeaSource& source) { return source.show(o.uuid); };
  return with_answer(ctx, ask, [&](const ideas::Fetched<Idea>& got) -> Status {
    // JSON wins when both flags are given. It and the markdown return before the offline notice,
    // which belongs to the page alone.
    if (o.json) return print_json(ctx.out, got.data);
    if (o.markdown) {
      print_document(ctx.out, domain::idea_to_markdown(got.data));
      return {};
    }
    if (got.offline()) offline_notice(ctx.out, kShowingCached);
    ctx.out.print(format::idea_page(got.data, ctx.out));
    return {};
  });
}

}  // namespace tarrydex::cli
