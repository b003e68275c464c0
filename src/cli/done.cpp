/*
 * Flips or sets the done state of ideas through an `IdeaSource`. A lone id without a wanted state
 * goes through `with_answer`, and its result is printed by `confirm`. Otherwise one source is
 * opened for the whole run and `one` takes the ids in order, printing each outcome as it comes. An
 * ended session travels back through `ended` and becomes the error of the whole command.
 */
#include "cli/done.hpp"

#include <fmt/format.h>

#include "cli/answer.hpp"
#include "cli/ideas_format.hpp"
#include "cli/notices.hpp"
#include "core/text.hpp"

namespace tarrydex::cli {
namespace {

std::string label_of(const Idea& idea) { return text::neutralize_controls(domain::idea_label(idea)); }

// What a toggle that worked says.
Status confirm(const Output& out, const Idea& idea, bool json) {
  if (json) return print_json(out, idea);
  if (idea.is_done()) {
    out.print(fmt::format("{} Marked as done: {}\n", out.success_mark(), label_of(idea)));
  } else {
    out.print(fmt::format("{} Unmarked: {}\n", out.undone_mark(), label_of(idea)));
  }
  return {};
}

// One id of several: its outcome said, on its own line when it failed.
// False when it failed; a session that ended stops the rest (`ended`).
bool one(ideas::IdeaSource& source, const std::string& id, const DoneOptions& o, const Output& out,
         std::optional<Error>& ended) {
  const auto failed = [&](const Error& e) {
    out.print_err(fmt::format("Error: {}: {}\n", text::neutralize_controls(id), one_line(e)));
    return false;
  };
  std::string uuid = id;
  bool resolve = true;
  if (o.state) {
    // Only the service can tell what the idea is now: the cache may be older.
    auto now = source.show(id);
    if (now.outcome == ideas::Outcome::SessionEnded) {
      ended = *now.error;
      return false;
    }
    // `service_error` is preferred when set; otherwise `error` must be, as it is dereferenced.
    if (now.outcome != ideas::Outcome::Fresh)
      return failed(now.service_error ? *now.service_error : *now.error);
    const bool want_done = *o.state == domain::IdeaFilter::State::Done;
    // A toggle only flips, so with `--state done` an idea already done must stop here or it would
    // be reopened.
    if (now.data.is_done() == want_done) {
      if (o.json) return print_json(out, now.data).ok();
      out.print(fmt::format("{}: {}\n", want_done ? "Already done" : "Already open", label_of(now.data)));
      return true;
    }
    // `id` may be a prefix; the answer carries the full uuid, so the toggle has nothing left to
    // resolve.
    uuid = std::string(now.data.uuid());
    resolve = false;
  }
  auto got = source.toggle(uuid, resolve);
  if (got.outcome == ideas::Outcome::SessionEnded) {
    ended = *got.error;
    return false;
  }
  if (!got.has_data()) return failed(*got.error);
  return confirm(out, got.data, o.json).ok();
}

}  // namespace

Status run_done(const DoneOptions& o, Context& ctx) {
  if (o.uuids.size() == 1 && !o.state) {
    const auto ask = [&](ideas::IdeaSource& source) {
      return source.toggle(o.uuids.front(), /*resolve_prefix=*/true);
    };
    return with_answer(ctx, ask, [&](const ideas::Fetched<Idea>& got) -> Status {
      return confirm(ctx.out, got.data, o.json);
    });
  }
  auto source = ideas::IdeaSource::open(ctx, ideas::Rules::commands());
  if (!source) return std::move(source).error();
  std::size_t failures = 0;
  for (const std::string& id : o.uuids) {
    std::optional<Error> ended;
    if (!one(*source, id, o, ctx.out, ended)) ++failures;
    // `one` also returned false here, but the count is dropped: this error replaces the summary,
    // and ideas changed earlier stay changed.
    if (ended) return *ended;
  }
  // With three ids and one failure this gives "1 of 3 ideas could not be changed".
  if (failures > 0) {
    return Error::already_told(fmt::format("{} of {} ideas could not be changed", failures, o.uuids.size()));
  }
  return {};
}

}  // namespace tarrydex::cli
