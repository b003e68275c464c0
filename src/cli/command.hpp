// How a command declares itself: its name and about text, its arguments
// with their kinds, each bound to a member of its options, and its run
// function. The parser, the help pages, the dispatcher, the completions and
// the manual page all read these declarations, so a command is described in
// one place and a binding to the wrong type does not compile.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "context/context.hpp"
#include "core/result.hpp"
#include "domain/filter.hpp"

namespace tarrydex::cli {

using domain::kDefaultLimit;

// The limit of a listing command: none with `--all`.
inline std::size_t limit_unless_all(std::size_t limit, bool all) {
  return all ? std::numeric_limits<std::size_t>::max() : limit;
}

// What an argument's value is, which decides how it is checked, shown and
// completed. Uuid and Text are required positionals; the rest are options.
enum class ArgKind {
  Count,   // an unsigned decimal number
  Choice,  // one of a fixed list of names
  Uuid,    // an idea's uuid or a prefix of one: completed from the cache
  Path,    // a file: completed from the file system
  Flag,    // no value: given or not
  Text,    // any text
  Date,    // a calendar date, YYYY-MM-DD
  Names,   // one or more of a fixed list of names, comma-separated
};

// One argument as the help, the completions and the manual page show it.
struct ArgInfo {
  ArgKind kind = ArgKind::Flag;
  std::string_view short_flag = {};  // "-l" or empty
  std::string_view long_flag = {};   // "--limit", empty for a positional
  std::string_view value_name = {};  // empty for a flag
  std::string_view help = {};
  // Read from the options' own default, so that it is written once.
  std::string default_value = {};
  std::span<const std::string_view> possible_values = {};
  // The long name of an option this one cannot be given with.
  std::string_view excludes = {};
  // A positional that takes one or more values ("<UUID>...").
  bool repeats = false;
  // A positional whose several words are one value (shown as one).
  bool joins = false;

  bool positional() const { return long_flag.empty(); }
  bool takes_value() const { return !value_name.empty(); }
};

struct CommandInfo {
  std::string_view name;
  std::string_view about;
  // A closing paragraph of the help page, for what the options do not say.
  std::string_view after_help = {};
  // The shells' helper: no help page, completion or manual page names it. It
  // is matched by its name alone, and runs before the setting is read or the
  // HTTP library started, so that it can neither warn nor reach the network.
  bool hidden = false;
  // Filled from the declaration's arguments, in their order.
  std::vector<ArgInfo> args = {};
};

// The option's names: `"--json"` or `{"-l", "--limit"}`.
struct Names {
  Names(const char* long_name) : long_flag(long_name) {}
  Names(const char* short_name, const char* long_name) : short_flag(short_name), long_flag(long_name) {}
  std::string_view short_flag;
  std::string_view long_flag;
};

// An argument bound to a member of `Options`.
template <class Options>
struct Arg {
  ArgInfo info;
  // Stores the given text (already checked against the kind).
  std::function<void(Options&, std::string_view)> set;
};

// The text of each argument that the command line gave, by position in the
// declaration; a flag that was given has the empty text.
using GivenArgs = std::vector<std::optional<std::string>>;

template <class OptionsType>
class Command {
 public:
  using Options = OptionsType;
  using Run = Status (*)(const Options&, Context&);

  // `info` names the command; its `args` are taken from `args`, then from
  // `more` (arguments that several commands declare alike).
  Command(CommandInfo info, std::initializer_list<Arg<Options>> args, Run run_function,
          const std::vector<Arg<Options>>& more = {})
      : info_(std::move(info)), run_(run_function) {
    for (const Arg<Options>& a : args) add(a);
    for (const Arg<Options>& a : more) add(a);
  }

  const CommandInfo& info() const { return info_; }

  // The options the command line asked for: the defaults, overwritten by
  // what was given.
  Options bind(const GivenArgs& given) const {
    Options options{};
    for (std::size_t i = 0; i < setters_.size() && i < given.size(); ++i) {
      if (given[i]) setters_[i](options, *given[i]);
    }
    return options;
  }

  Status run(const Options& options, Context& ctx) const { return run_(options, ctx); }

 private:
  void add(const Arg<Options>& a) {
    info_.args.push_back(a.info);
    setters_.push_back(a.set);
  }

  CommandInfo info_;
  std::vector<std::function<void(Options&, std::string_view)>> setters_;
  Run run_;
};

// The value of a Count argument, or none when `text` is not an unsigned
// decimal number that fits.
std::optional<std::size_t> parse_count(std::string_view text);

// What every argument with a name shows; the kinds add their own.
inline ArgInfo option_info(ArgKind kind, Names names, std::string_view value_name, std::string_view help) {
  return {.kind = kind,
          .short_flag = names.short_flag,
          .long_flag = names.long_flag,
          .value_name = value_name,
          .help = help};
}

// Stores the text as given, in a text member or an optional one.
template <class Options, class Member>
std::function<void(Options&, std::string_view)> store_text(Member Options::*member) {
  return [member](Options& o, std::string_view text) { o.*member = std::string(text); };
}

template <class Options>
Arg<Options> flag(bool Options::*member, Names names, std::string_view help) {
  return {option_info(ArgKind::Flag, names, {}, help),
          [member](Options& o, std::string_view) { o.*member = true; }};
}

// `--json`, the same wherever a command can print its result as JSON.
template <class Options>
Arg<Options> json_flag(bool Options::*member) {
  return flag(member, "--json", "Output as JSON");
}

// `--all`, which lifts a listing command's `--limit`; giving both is a
// usage error rather than a silent choice of one.
template <class Options>
Arg<Options> all_flag(bool Options::*member) {
  Arg<Options> all = flag(member, "--all", "Lift the limit: show them all (not with --limit)");
  all.info.excludes = "--limit";
  return all;
}

template <class Options>
Arg<Options> count(std::size_t Options::*member, Names names, std::string_view value_name,
                   std::string_view help) {
  ArgInfo info = option_info(ArgKind::Count, names, value_name, help);
  info.default_value = std::to_string(Options{}.*member);
  return {std::move(info), [member](Options& o, std::string_view text) {
            if (auto n = parse_count(text)) o.*member = *n;
          }};
}

template <class T>
concept Enumeration = std::is_enum_v<T>;

// `values` names the enumeration's values in their declaration order; it is
// a constant, since the declaration keeps referring to it.
template <class Options, Enumeration Enum, std::size_t N>
Arg<Options> choice(Enum Options::*member, Names names, std::string_view value_name,
                    const std::array<std::string_view, N>& values, std::string_view help) {
  ArgInfo info = option_info(ArgKind::Choice, names, value_name, help);
  info.default_value = std::string(values.at(static_cast<std::size_t>(Options{}.*member)));
  info.possible_values = values;
  return {std::move(info), [member, values](Options& o, std::string_view text) {
            for (std::size_t i = 0; i < N; ++i) {
              if (values[i] == text) o.*member = static_cast<Enum>(i);
            }
          }};
}

// A date option ("--since DATE"), stored as given once the parser has
// checked it.
template <class Options>
Arg<Options> date_option(std::optional<std::string> Options::*member, Names names, std::string_view help) {
  return {option_info(ArgKind::Date, names, "DATE", help), store_text(member)};
}

// A comma-separated list of `values` ("--priority high,none"), stored as the
// names given, in order.
template <class Options, std::size_t N>
Arg<Options> names_option(std::vector<std::string> Options::*member, Names names, std::string_view value_name,
                          const std::array<std::string_view, N>& values, std::string_view help) {
  ArgInfo info = option_info(ArgKind::Names, names, value_name, help);
  info.possible_values = values;
  return {std::move(info), [member](Options& o, std::string_view text) {
            (o.*member).clear();
            for (std::size_t at = 0; at <= text.size();) {
              const std::size_t comma = std::min(text.find(',', at), text.size());
              (o.*member).emplace_back(text.substr(at, comma - at));
              at = comma + 1;
            }
          }};
}

// A required positional that is one of `values`.
template <class Options, Enumeration Enum, std::size_t N>
Arg<Options> choice_positional(Enum Options::*member, std::string_view value_name,
                               const std::array<std::string_view, N>& values, std::string_view help) {
  ArgInfo info{.kind = ArgKind::Choice, .value_name = value_name, .help = help};
  info.possible_values = values;
  return {std::move(info), [member, values](Options& o, std::string_view text) {
            for (std::size_t i = 0; i < N; ++i) {
              if (values[i] == text) o.*member = static_cast<Enum>(i);
            }
          }};
}

// A choice stored as an optional enumeration value: none unless given.
template <class Options, Enumeration Enum, std::size_t N>
Arg<Options> optional_choice(std::optional<Enum> Options::*member, Names names, std::string_view value_name,
                             const std::array<std::string_view, N>& values, std::string_view help) {
  ArgInfo info = option_info(ArgKind::Choice, names, value_name, help);
  info.possible_values = values;
  return {std::move(info), [member, values](Options& o, std::string_view text) {
            for (std::size_t i = 0; i < N; ++i) {
              if (values[i] == text) o.*member = static_cast<Enum>(i);
            }
          }};
}

template <class Options>
Arg<Options> path(std::optional<std::string> Options::*member, Names names, std::string_view value_name,
                  std::string_view help) {
  return {option_info(ArgKind::Path, names, value_name, help), store_text(member)};
}

template <class Options>
Arg<Options> uuid(std::string Options::*member, std::string_view help) {
  return {{.kind = ArgKind::Uuid, .value_name = "UUID", .help = help}, store_text(member)};
}

// One or more uuids or prefixes. The parser hands them over joined by NUL,
// which no command-line argument can hold.
template <class Options>
Arg<Options> uuids(std::vector<std::string> Options::*member, std::string_view help) {
  return {{.kind = ArgKind::Uuid, .value_name = "UUID", .help = help, .repeats = true},
          [member](Options& o, std::string_view text) {
            (o.*member).clear();
            for (std::size_t at = 0; at <= text.size();) {
              const std::size_t end = std::min(text.find('\0', at), text.size());
              (o.*member).emplace_back(text.substr(at, end - at));
              at = end + 1;
            }
          }};
}

// Text in one or more words, joined by a blank, as if it had been quoted.
template <class Options>
Arg<Options> words(std::string Options::*member, std::string_view value_name, std::string_view help) {
  return {{.kind = ArgKind::Text, .value_name = value_name, .help = help, .joins = true},
          [member](Options& o, std::string_view text) {
            std::string joined(text);
            std::replace(joined.begin(), joined.end(), '\0', ' ');
            o.*member = std::move(joined);
          }};
}

template <class Options>
Arg<Options> text(std::string Options::*member, std::string_view value_name, std::string_view help) {
  return {{.kind = ArgKind::Text, .value_name = value_name, .help = help}, store_text(member)};
}

}  // namespace tarrydex::cli
