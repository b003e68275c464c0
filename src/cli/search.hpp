// `search`: the service's matches, cut to the limit in the order received.
#pragma once

#include <cstddef>
#include <string>

#include "cli/command.hpp"

namespace tarrydex::cli {

struct SearchOptions {
  std::string query;
  std::size_t limit = kDefaultLimit;
  bool json = false;
  bool all = false;
};

Status run_search(const SearchOptions& options, Context& ctx);

inline const Command<SearchOptions> kSearchCommand{
    {.name = "search", .about = "Search ideas"},
    {
        text(&SearchOptions::query, "QUERY", "Search query"),
        count(&SearchOptions::limit, {"-l", "--limit"}, "LIMIT", "Maximum number of results"),
        json_flag(&SearchOptions::json),
        all_flag(&SearchOptions::all),
    },
    run_search};

}  // namespace tarrydex::cli
