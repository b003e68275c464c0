// The command-line grammar: the registry's commands, parsed with CLI11 into
// `Cli`. The same declarations drive the help pages and, at build time, the
// shell completions and the manual page.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/registry.hpp"
#include "cli/command.hpp"

namespace tarrydex::app {

inline constexpr std::string_view kProgramName = "tarrydex";
inline constexpr std::string_view kAbout = "CLI and TUI for Tarrydex idea capture";
// The `help` subcommand's line in the list of commands.
inline constexpr std::string_view kHelpAbout = "Print this message or the help of the given subcommand(s)";

// The commands a person is shown, in order: every one but the hidden.
const std::vector<const cli::CommandInfo*>& grammar();

// Help page of the top level (subcommand empty) or of one subcommand.
std::string help_text(std::string_view program, std::string_view subcommand);

// The command (or `help`) within two edits of a mistyped `word`, for the
// usage error's "Did you mean"; none when none is near, or `word` is one.
std::string_view nearest_command(std::string_view word);
// The edits (insert, delete, replace, swap two neighbours) between two words.
std::size_t edit_distance(std::string_view a, std::string_view b);

struct Cli {
  // Exactly one command of the registry. With none named on the command
  // line it is the application's own declaration, so there is no empty
  // value for a dispatcher to read as "start the application".
  Commands command = TuiOptions{};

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

}  // namespace tarrydex::app
