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

#include "cli/options.hpp"

namespace tarrydex {

namespace cmd {
using Login = cli::LoginOptions;
using Logout = cli::LogoutOptions;
using List = cli::ListOptions;
using Show = cli::ShowOptions;
using Search = cli::SearchOptions;
using Done = cli::DoneOptions;
using Export = cli::ExportOptions;
using Update = cli::UpdateOptions;
struct Tui {};
// The uuids and titles of the cached ideas, for the shells' completion of a
// UUID argument. Hidden: no help page, manual page or completion lists it.
struct CompleteIds {};
}  // namespace cmd

using Commands = std::variant<cmd::Login, cmd::Logout, cmd::List, cmd::Show, cmd::Search, cmd::Done,
                              cmd::Export, cmd::Update, cmd::Tui, cmd::CompleteIds>;

inline constexpr std::string_view kCompleteIdsCommand = "__complete-ids";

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
  // A closing paragraph of the help page, for what the options do not say.
  std::string_view after_help = {};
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
