// What `list` and `search` share beyond their own options: the filters
// (state, priority, due date, creation date) and the output for scripts
// (`--tsv`, `--header`), declared once for both.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "domain/filter.hpp"

namespace tarrydex::cli {

inline constexpr std::array<std::string_view, 2> kStateNames = {"open", "done"};
inline constexpr std::array<std::string_view, 4> kPriorityNames = {"high", "medium", "low", "none"};

// The members each of those commands holds as `filters`.
struct FilterOptions {
  std::optional<domain::IdeaFilter::State> state{};
  std::vector<std::string> priorities{};
  std::optional<std::string> due_before{};
  bool overdue = false;
  std::optional<std::string> since{};
  bool tsv = false;
  bool header = false;
};

inline std::vector<Arg<FilterOptions>> filter_options() {
  Arg<FilterOptions> tsv = flag(&FilterOptions::tsv, "--tsv",
                                "One line per idea, tab-separated, for scripts: uuid, state, priority, due, "
                                "created, title");
  tsv.info.excludes = "--json";
  return {
      optional_choice(&FilterOptions::state, "--state", "STATE", kStateNames,
                      "Only open or only done ideas (--state open is --hide-done)"),
      names_option(&FilterOptions::priorities, "--priority", "LIST", kPriorityNames,
                   "Only these priorities, comma-separated (none: without one)"),
      date_option(&FilterOptions::due_before, "--due-before", "Only ideas due before this date"),
      flag(&FilterOptions::overdue, "--overdue", "Only open ideas due before today (UTC)"),
      date_option(&FilterOptions::since, "--since", "Only ideas created on or after this date"),
      std::move(tsv),
      flag(&FilterOptions::header, "--header", "With --tsv: a first line naming the columns"),
  };
}

// The filters and the output for scripts as arguments of a command whose
// options hold them as `filters`.
template <class Options>
std::vector<Arg<Options>> filter_args(FilterOptions Options::*filters) {
  std::vector<Arg<Options>> out;
  for (Arg<FilterOptions>& a : filter_options()) out.push_back(nested(std::move(a), filters));
  return out;
}

// The filter the options ask for; `hide_done` is --hide-done where the
// command has it.
inline domain::IdeaFilter filter_of(const FilterOptions& o, bool hide_done = false) {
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
