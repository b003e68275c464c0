// What `list` and `search` share beyond their own options: the filters
// (state, priority, due date, creation date) and the output for scripts
// (`--tsv`, `--header`). Each command's options hold these members under
// these names; filter_args() declares them once for both.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "domain/filter.hpp"

namespace tarrydex::cli {

using domain::kPriorityNames;
using domain::kStateNames;

template <class Options>
std::vector<Arg<Options>> filter_args() {
  Arg<Options> state = optional_choice(&Options::state, "--state", "STATE", kStateNames,
                                       "Only open or only done ideas (--state open is --hide-done)");
  Arg<Options> header = flag(&Options::header, "--header", "With --tsv: a first line naming the columns");
  Arg<Options> tsv = flag(&Options::tsv, "--tsv",
                          "One line per idea, tab-separated, for scripts: uuid, state, priority, due, "
                          "created, title");
  tsv.info.excludes = "--json";
  return {
      std::move(state),
      names_option(&Options::priorities, "--priority", "LIST", kPriorityNames,
                   "Only these priorities, comma-separated (none: without one)"),
      date_option(&Options::due_before, "--due-before", "Only ideas due before this date"),
      flag(&Options::overdue, "--overdue", "Only open ideas due before today (UTC)"),
      date_option(&Options::since, "--since", "Only ideas created on or after this date"),
      std::move(tsv),
      std::move(header),
  };
}

// The filter the options ask for; `hide_done` is --hide-done where the
// command has it.
template <class Options>
domain::IdeaFilter filter_of(const Options& o, bool hide_done = false) {
  // Built in one go: GCC 12 for aarch64 warns falsely of a null pointer in
  // a vector's copy assignment.
  std::optional<domain::IdeaFilter::State> state = o.state;
  if (hide_done && !state) state = domain::IdeaFilter::State::Open;
  return domain::IdeaFilter{.state = state,
                            .priorities = o.priorities,
                            .due_before = o.due_before,
                            .overdue = o.overdue,
                            .since = o.since};
}

}  // namespace tarrydex::cli
