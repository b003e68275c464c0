// `list`: every idea, filtered, sorted and cut on this side, as the rounded
// table or as JSON.
#pragma once

#include <cstddef>

#include "cli/command.hpp"
#include "cli/filters.hpp"
#include "domain/sort_order.hpp"

namespace tarrydex::cli {

struct ListOptions {
  std::size_t limit = kDefaultLimit;
  bool json = false;
  bool hide_done = false;
  domain::SortOrder sort = domain::SortOrder::Smart;
  bool all = false;
  // The filters and the output for scripts (filters.hpp).
  std::optional<domain::IdeaFilter::State> state{};
  std::vector<std::string> priorities{};
  std::optional<std::string> due_before{};
  bool overdue = false;
  std::optional<std::string> since{};
  bool tsv = false;
  bool header = false;
};

Status run_list(const ListOptions& options, Context& ctx);

inline const Command<ListOptions> kListCommand{
    {.name = "list", .about = "List your ideas"},
    {
        count(&ListOptions::limit, {"-l", "--limit"}, "LIMIT", "Maximum number of ideas to show"),
        json_flag(&ListOptions::json),
        flag(&ListOptions::hide_done, "--hide-done", "Hide completed ideas"),
        choice(&ListOptions::sort, {"-s", "--sort"}, "SORT", domain::kSortOrderNames,
               "Sort order: smart, priority, newest, oldest"),
        all_flag(&ListOptions::all),
    },
    run_list,
    filter_args<ListOptions>()};

}  // namespace tarrydex::cli
