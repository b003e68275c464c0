// The command-line grammar: nine subcommands described as data, parsed with
// CLI11 into `Cli`. The same description drives the help pages and, at build
// time, the shell completions and the manual page.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarrydex {

enum class SortOrder { Smart, Priority, Newest, Oldest };

std::string_view sort_order_name(SortOrder order);
std::optional<SortOrder> parse_sort_order(std::string_view name);

namespace cmd {
struct Login {};
struct Logout {};
struct List {
  std::size_t limit = 20;
  bool json = false;
  bool hide_done = false;
  SortOrder sort = SortOrder::Smart;
};
struct Show {
  std::string uuid;
  bool markdown = false;
  bool json = false;
};
struct Search {
  std::string query;
  std::size_t limit = 20;
  bool json = false;
};
struct Done {
  std::string uuid;
  bool json = false;
};
struct Export {
  std::string uuid;
  std::optional<std::string> output;
};
struct Update {
  bool check = false;
  bool json = false;
};
struct Tui {};
}  // namespace cmd

using Commands = std::variant<cmd::Login, cmd::Logout, cmd::List, cmd::Show, cmd::Search,
                              cmd::Done, cmd::Export, cmd::Update, cmd::Tui>;

// The grammar as data.
struct ArgSpec {
  std::string_view id;
  std::string_view short_flag;  // "-l" or empty
  std::string_view long_flag;   // "--limit", empty for a positional
  std::string_view value_name;  // empty for a flag
  std::string_view default_value;
  std::string_view help;
  std::vector<std::string_view> possible_values;
  bool positional() const { return long_flag.empty(); }
  bool takes_value() const { return !value_name.empty(); }
};

struct SubcommandSpec {
  std::string_view name;
  std::string_view about;
  std::vector<ArgSpec> args;
};

inline constexpr std::string_view kProgramName = "tarrydex";
inline constexpr std::string_view kAbout = "CLI and TUI for Tarrydex idea capture";

const std::vector<SubcommandSpec>& grammar();

// Help page of the top level (subcommand empty) or of one subcommand.
std::string help_text(std::string_view program, std::string_view subcommand);

struct Cli {
  std::optional<Commands> command;

  // Parses the process arguments; prints help, version or a usage error and
  // exits the process in those cases.
  static Cli parse(int argc, const char* const* argv);

  // The same without exiting: returns the Cli, or the exit status with the
  // texts for standard output and standard error.
  struct Exit {
    int status;
    std::string out;
    std::string err;
  };
  static std::variant<Cli, Exit> try_parse(const std::vector<std::string>& args);
};

}  // namespace tarrydex
