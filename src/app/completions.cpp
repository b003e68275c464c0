/*
 * Builds the tab-completion scripts for bash, zsh and fish as strings and prints the one the user
 * asks for. Each builder walks the visible commands of the grammar and turns an argument's kind,
 * flags and possible values into that shell's own syntax, so a command added to the registry
 * reaches the scripts without an edit here. Idea uuids are not written into the text: the scripts
 * run the hidden command while the user is completing and read its tab-separated lines. The
 * builders keep no state between them and depend on no order of calls.
 */
#include "app/completions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli_args.hpp"
#include "cli/complete_ids.hpp"
#include "core/version.hpp"

namespace tarrydex::app {

// The separator goes in once the result has text, so "a" and "b" give "a b" and an empty list
// gives an empty string.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

namespace {

std::vector<std::string> option_words(const cli::CommandInfo& sub) {
  std::vector<std::string> words;
  for (const auto& a : sub.args) {
    if (a.positional()) continue;
    if (!a.short_flag.empty()) words.emplace_back(a.short_flag);
    words.emplace_back(a.long_flag);
  }
  // The help flags are not among a command's declared arguments (the parser adds them itself), so
  // they are added by hand.
  words.emplace_back("-h");
  words.emplace_back("--help");
  return words;
}

}  // namespace

bool takes_uuid(const cli::CommandInfo& sub) {
  return std::any_of(sub.args.begin(), sub.args.end(),
                     [](const cli::ArgInfo& a) { return a.kind == cli::ArgKind::Uuid; });
}

namespace {

// `help` is not in the registry, so it is appended after the grammar's commands.
std::string subcommand_names() {
  std::vector<std::string> names;
  for (const auto* s : app::grammar()) names.emplace_back(s->name);
  names.emplace_back("help");
  return join(names, " ");
}

// The hidden command that lists the cached ideas' uuids and titles.
std::string_view ids_command() { return cli::kCompleteIdsCommand.info().name; }

}  // namespace

// Each command gets one shell branch in two steps: first a case on the previous word, which
// completes the value of an option and returns, then a fallback for every other position.
std::string bash_completion() {
  std::string cases;
  for (const auto* s : app::grammar()) {
    const cli::CommandInfo& sub = *s;
    std::string value_cases;
    for (const auto& a : sub.args) {
      if (a.positional() || !a.takes_value()) continue;
      // Both spellings share one case pattern: `-o` and `--output` would give `-o|--output)`.
      std::string pattern =
          a.short_flag.empty() ? std::string(a.long_flag) : fmt::format("{}|{}", a.short_flag, a.long_flag);
      std::string action;
      if (!a.possible_values.empty()) {
        std::vector<std::string> values(a.possible_values.begin(), a.possible_values.end());
        action = fmt::format("COMPREPLY=($(compgen -W \"{}\" -- \"$cur\")); return", join(values, " "));
      } else if (a.kind == cli::ArgKind::Path) {
        action = "COMPREPLY=($(compgen -f -- \"$cur\")); return";
      } else {
        // A free-form value has nothing to offer, but the branch must still return, or the
        // fallback would suggest options where the value belongs.
        action = "return";
      }
      value_cases += fmt::format("        {}) {};;\n", pattern, action);
    }
    // A UUID argument is completed from the cache, an option otherwise.
    const std::string fallback =
        takes_uuid(sub)
            ? fmt::format(
                  "      if [[ $cur == -* ]]; then\n        COMPREPLY=($(compgen -W \"{}\" -- \"$cur\"))\n"
                  "      else\n        _tarrydex_ids\n      fi;;\n",
                  join(option_words(sub), " "))
            : fmt::format("      COMPREPLY=($(compgen -W \"{}\" -- \"$cur\"));;\n",
                          join(option_words(sub), " "));
    // The fallback carries the `;;` that ends this command's branch, so nothing may follow it
    // here.
    cases +=
        fmt::format("    {})\n      case \"$prev\" in\n{}      esac\n{}", sub.name, value_cases, fallback);
  }
  // The script is a format string, so the shell's own braces are doubled: `${{cur}}` comes out as
  // `${cur}`. The cases are inserted as an argument and not scanned again, so their braces stay
  // single. The script runs the program by the word the user typed, and its search for the
  // subcommand stops before the word under the cursor.
  return fmt::format(R"(# bash completion for tarrydex {version}
# The uuids of the cached ideas that begin with the word being completed.
_tarrydex_ids() {{
  local id _rest
  COMPREPLY=()
  while IFS=$'\t' read -r id _rest; do
    [[ $id == "$cur"* ]] && COMPREPLY+=("$id")
  done < <("${{COMP_WORDS[0]}}" {hidden} 2>/dev/null)
}}
_tarrydex() {{
  local cur=${{COMP_WORDS[COMP_CWORD]}} prev=${{COMP_WORDS[COMP_CWORD-1]}} sub= i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${{COMP_WORDS[i]}} in
      -*) ;;
      *) sub=${{COMP_WORDS[i]}}; break ;;
    esac
  done
  if [[ -z $sub ]]; then
    COMPREPLY=($(compgen -W "{subs} -h --help -V --version" -- "$cur"))
    return
  fi
  case $sub in
{cases}    help)
      COMPREPLY=($(compgen -W "{subs}" -- "$cur"));;
  esac
}}
complete -F _tarrydex tarrydex
)",
                     fmt::arg("version", kVersion), fmt::arg("subs", subcommand_names()),
                     fmt::arg("cases", cases), fmt::arg("hidden", ids_command()));
}

namespace {

// Escapes text for use inside single quotes that the caller writes. A quote closes, escapes and
// reopens the string, so `it's` becomes `it'\''s`. Brackets and colons get a backslash because
// they delimit the parts of a zsh completion spec.
std::string zsh_quote(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else if (c == '[' || c == ']' || c == ':') {
      out += '\\';
      out += c;
    } else
      out += c;
  }
  return out;
}

}  // namespace

std::string zsh_completion() {
  std::string commands;
  std::string cases;
  for (const auto* s : app::grammar()) {
    const cli::CommandInfo& sub = *s;
    commands += fmt::format("    '{}:{}'\n", sub.name, zsh_quote(sub.about));
    std::string specs;
    for (const auto& a : sub.args) {
      // The tail of an option's spec, `:name:action`. It stays empty for a flag, which tells zsh
      // that no value follows.
      std::string action;
      if (!a.possible_values.empty()) {
        std::vector<std::string> values(a.possible_values.begin(), a.possible_values.end());
        action = fmt::format(":{}:({})", a.value_name, join(values, " "));
      } else if (a.kind == cli::ArgKind::Path) {
        action = fmt::format(":{}:_files", a.value_name);
      } else if (a.takes_value()) {
        // The single space as action means a value is required but has no suggestions.
        action = fmt::format(":{}: ", a.value_name);
      }
      // Tested before the positional case, which would otherwise take a uuid argument and give it
      // no completion.
      if (a.kind == cli::ArgKind::Uuid) {
        specs += fmt::format(" \\\n        ':{}:_tarrydex_ids'", zsh_quote(a.help));
      } else if (a.positional()) {
        specs += fmt::format(" \\\n        ':{}:'", zsh_quote(a.help));
      } else if (!a.short_flag.empty()) {
        // The braces must stand outside the quotes for zsh to expand them into one spec per
        // spelling: `'(-o --output)'{-o,--output}'[help]'`. The list in parentheses stops one
        // spelling being offered after the other.
        specs +=
            fmt::format(" \\\n        '({s} {l})'{{{s},{l}}}'[{h}]{a}'", fmt::arg("s", a.short_flag),
                        fmt::arg("l", a.long_flag), fmt::arg("h", zsh_quote(a.help)), fmt::arg("a", action));
      } else {
        specs += fmt::format(" \\\n        '{}[{}]{}'", a.long_flag, zsh_quote(a.help), action);
      }
    }
    // Each spec brings its own leading backslash and newline, so the last line has no dangling
    // continuation, even for a command without arguments.
    cases += fmt::format(
        "    {})\n      _arguments -s \\\n        '(-h --help)'{{-h,--help}}'[Print help]'{}\n      ;;\n",
        sub.name, specs);
  }
  // `_tarrydex_command` is saved before `_arguments` runs, because the `*::` spec narrows `words`
  // to the arguments from the subcommand on. The ids function sees that local through zsh's
  // dynamic scoping. It turns a line's tab into the colon `_describe` expects, and `-V` keeps the
  // order given.
  return fmt::format(R"(#compdef tarrydex
# zsh completion for tarrydex {version}
# The cached ideas, each uuid with its title as the description, in the
# order given (open ideas first, newest first).
_tarrydex_ids() {{
  local -a ids
  local entry
  for entry in "${{(@f)$(_call_program ideas $_tarrydex_command {hidden} 2>/dev/null)}}"; do
    [[ -n $entry ]] || continue
    ids+=("${{entry%%$'\t'*}}:${{entry#*$'\t'}}")
  done
  _describe -V -t ideas 'idea' ids
}}
_tarrydex() {{
  local line state
  local _tarrydex_command=$words[1]
  _arguments -C \
    '(-h --help)'{{-h,--help}}'[Print help]' \
    '(-V --version)'{{-V,--version}}'[Print version]' \
    '1: :->command' \
    '*:: :->args'
  case $state in
    command)
      local -a commands
      commands=(
{commands}    'help:{help}'
      )
      _describe 'command' commands
      ;;
    args)
      case $line[1] in
{cases}      esac
      ;;
  esac
}}
_tarrydex "$@"
)",
                     fmt::arg("version", kVersion), fmt::arg("commands", commands), fmt::arg("cases", cases),
                     fmt::arg("hidden", ids_command()), fmt::arg("help", zsh_quote(app::kHelpAbout)));
}

namespace {

// Unlike zsh_quote, this adds the surrounding quotes itself. Inside fish's single quotes just the
// quote and the backslash need escaping: `it's` becomes `'it\'s'`.
std::string fish_quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

}  // namespace

std::string fish_completion() {
  std::string out = fmt::format("# fish completion for tarrydex {}\n", kVersion);
  // Turns file names off for the whole program; path options turn them back on below with `-F`.
  out += "complete -c tarrydex -f\n";
  out += "# The cached ideas, each uuid with its title as the description.\n";
  out += fmt::format(
      "function __tarrydex_ids\n    set -l cmd (commandline -opc)[1]\n    command $cmd {} 2>/dev/null\nend\n",
      ids_command());
  out += "complete -c tarrydex -n __fish_use_subcommand -s h -l help -d 'Print help'\n";
  out += "complete -c tarrydex -n __fish_use_subcommand -s V -l version -d 'Print version'\n";
  for (const auto* sub : app::grammar()) {
    out += fmt::format("complete -c tarrydex -n __fish_use_subcommand -a {} -d {}\n", sub->name,
                       fish_quote(sub->about));
  }
  out += fmt::format("complete -c tarrydex -n __fish_use_subcommand -a help -d {}\n",
                     fish_quote(app::kHelpAbout));
  for (const auto* s : app::grammar()) {
    const cli::CommandInfo& sub = *s;
    // Quoted because `-n` takes its condition as a single word.
    const std::string cond = fmt::format("'__fish_seen_subcommand_from {}'", sub.name);
    for (const auto& a : sub.args) {
      if (a.kind == cli::ArgKind::Uuid) {
        // `-k` keeps the order in which the hidden command lists the ideas; fish reads the text
        // after the tab as the description.
        out += fmt::format("complete -c tarrydex -n {} -k -a '(__tarrydex_ids)'\n", cond);
      }
      if (a.positional()) continue;
      std::string line = fmt::format("complete -c tarrydex -n {}", cond);
      // fish wants the names without dashes: `-o` becomes `o`, and `--output` becomes `output`
      // below. A long flag shorter than two characters would make substr throw.
      if (!a.short_flag.empty()) line += fmt::format(" -s {}", a.short_flag.substr(1));
      line += fmt::format(" -l {}", a.long_flag.substr(2));
      if (!a.possible_values.empty()) {
        std::vector<std::string> values(a.possible_values.begin(), a.possible_values.end());
        // `-x` requires a value and keeps file names out, so just the listed choices appear.
        line += fmt::format(" -x -a '{}'", join(values, " "));
      } else if (a.kind == cli::ArgKind::Path) {
        line += " -r -F";
      } else if (a.takes_value()) {
        line += " -x";
      }
      line += fmt::format(" -d {}\n", fish_quote(a.help));
      out += line;
    }
    out += fmt::format("complete -c tarrydex -n {} -s h -l help -d 'Print help'\n", cond);
  }
  // `help` is offered after itself too, which the parser accepts.
  out +=
      fmt::format("complete -c tarrydex -n '__fish_seen_subcommand_from help' -a '{}'\n", subcommand_names());
  return out;
}

// Text for a troff line: backslashes and hyphens escaped, a leading dot or
// quote kept from becoming a request.

Status run_completion(const CompletionOptions& o, Context& ctx) {
  // There is no default case: a new Shell value needs its own branch, or the command prints
  // nothing and still returns the empty Status.
  switch (o.shell) {
    case Shell::Bash:
      ctx.out.print(bash_completion());
      break;
    case Shell::Zsh:
      ctx.out.print(zsh_completion());
      break;
    case Shell::Fish:
      ctx.out.print(fish_completion());
      break;
  }
  return {};
}

}  // namespace tarrydex::app
