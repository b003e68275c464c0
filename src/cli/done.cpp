/*
 * Toggles one idea through the idea source and prints the result as JSON or as a one-line message;
 * with_answer returns the error itself when there is no data, so the printing lambda can use
 * got.data unchecked.
 */
#include "cli/done.hpp"

#include <fmt/format.h>

#include "cli/answer.hpp"
#include "cli/ideas_format.hpp"
#include "core/text.hpp"

namespace tarrydex::cli {

Status run_done(const DoneOptions& o, Context& ctx) {
  const auto ask = [&](ideas::IdeaSource& source) { return source.toggle(o.uuid, /*resolve_prefix=*/true); };
  return with_answer(ctx, ask, [&](const ideas::Fetched<Idea>& got) -> Status {
    const Idea& idea = got.data;
    if (o.json) return print_json(ctx.out, idea);
    const std::string label = text::neutralize_controls(
        format::truncate(idea.summary_title() ? *idea.summary_title() : idea.content(), 60));
    // Tests the idea that toggle() returned, not a state read before the call.
    if (idea.is_done()) {
      ctx.out.print(fmt::format("{} Marked as done: {}\n", ctx.out.success_mark(), label));
    } else {
      ctx.out.print(fmt::format("{} Unmarked: {}\n", ctx.out.undone_mark(), label));
    }
    return {};
  });
}

}  // namespace tarrydex::cli
