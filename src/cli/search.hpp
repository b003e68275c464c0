// `search`: the service's matches, cut to the limit in the order received.
#pragma once

#include <cstddef>
#include <string>

#include "cli/command.hpp"
#include "cli/filters.hpp"

namespace tarrydex::cli {

struct SearchOptions {
  std::string query;
  std::size_t limit = kDefaultLimit;
  bool json = false;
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

Status run_search(const SearchOptions& options, Context& ctx);

inline const Command<SearchOptions> kSearchCommand{
    {.name = "search", .about = "Search ideas"},
    {
        words(&SearchOptions::query, "QUERY", "Search query"),
        count(&SearchOptions::limit, {"-l", "--limit"}, "LIMIT", "Maximum number of results"),
        json_flag(&SearchOptions::json),
        all_flag(&SearchOptions::all),
    },
    run_search,
    filter_args<SearchOptions>()};

}  // namespace tarrydex::cli
