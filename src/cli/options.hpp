// What each command is asked to do: the values the command line parses
// into, and what each command's run function takes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "ideas/sort_order.hpp"

namespace tarrydex::cli {

struct LoginOptions {
  // Read the token from standard input instead of asking for e-mail and
  // password (for scripts).
  bool with_token = false;
};
struct LogoutOptions {};
struct ListOptions {
  std::size_t limit = 20;
  bool json = false;
  bool hide_done = false;
  SortOrder sort = SortOrder::Smart;
};
struct ShowOptions {
  std::string uuid;
  bool markdown = false;
  bool json = false;
};
struct SearchOptions {
  std::string query;
  std::size_t limit = 20;
  bool json = false;
};
struct DoneOptions {
  std::string uuid;
  bool json = false;
};
struct ExportOptions {
  std::string uuid;
  std::optional<std::string> output;
};
struct UpdateOptions {
  bool check = false;
  bool json = false;
};

}  // namespace tarrydex::cli
