// The shell completions, made from the grammar so they cannot drift from
// what the parser accepts: the build installs them, and `tarrydex
// completion SHELL` prints the same script, for a copied executable or the
// release archive's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"

namespace tarrydex::app {

std::string bash_completion();
std::string zsh_completion();
std::string fish_completion();

// For the manual page as well: `parts` joined by `sep`; whether a command
// takes a uuid (completed from the cache).
std::string join(const std::vector<std::string>& parts, std::string_view sep);
bool takes_uuid(const cli::CommandInfo& sub);

enum class Shell : std::uint8_t { Bash, Zsh, Fish };
inline constexpr std::array<std::string_view, 3> kShellNames = {"bash", "zsh", "fish"};

struct CompletionOptions {
  Shell shell = Shell::Bash;
};

Status run_completion(const CompletionOptions& options, Context& ctx);

inline const cli::Command<CompletionOptions> kCompletionCommand{
    {.name = "completion",
     .about = "Print the shell completion script (bash, zsh or fish)",
     .after_help = "The same script the build installs. To load it:\n"
                   "  bash: tarrydex completion bash > ~/.local/share/bash-completion/completions/tarrydex\n"
                   "  zsh:  tarrydex completion zsh > ~/.zfunc/_tarrydex  (with ~/.zfunc in fpath)\n"
                   "  fish: tarrydex completion fish > ~/.config/fish/completions/tarrydex.fish"},
    {
        cli::choice_positional(&CompletionOptions::shell, "SHELL", kShellNames, "bash, zsh or fish"),
    },
    run_completion};

}  // namespace tarrydex::app
