#include "app/cli_args.hpp"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/output.hpp"
#include "core/text.hpp"
#include "core/version.hpp"
#include "domain/filter.hpp"

namespace tarrydex::app {

using cli::ArgInfo;
using cli::ArgKind;
using cli::CommandInfo;

const std::vector<const CommandInfo*>& grammar() {
  static const std::vector<const CommandInfo*> shown = [] {
    std::vector<const CommandInfo*> all;
    for (const CommandInfo* c : Registry::infos()) {
      if (!c->hidden) all.push_back(c);
    }
    return all;
  }();
  return shown;
}

namespace {

const CommandInfo* find_subcommand(std::string_view name) {
  for (const CommandInfo* c : grammar()) {
    if (c->name == name) return c;
  }
  return nullptr;
}

std::string usage_line(std::string_view program, const CommandInfo* sub) {
  if (sub == nullptr) return fmt::format("Usage: {} [COMMAND]", program);
  std::string line = fmt::format("Usage: {} {}", program, sub->name);
  const bool has_options =
      std::any_of(sub->args.begin(), sub->args.end(), [](const ArgInfo& a) { return !a.positional(); });
  if (has_options) line += " [OPTIONS]";
  for (const auto& a : sub->args) {
    if (a.positional()) line += fmt::format(" <{}>{}", a.value_name, a.repeats ? "..." : "");
  }
  return line;
}

using Rows = std::vector<std::pair<std::string, std::string>>;

// Rows of a two-column section, aligned after the widest left column.
std::string section(std::string_view heading, const Rows& rows) {
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.first.size());
  std::string out = fmt::format("{}:\n", heading);
  for (const auto& r : rows) {
    out += fmt::format("  {:<{}}  {}\n", r.first, width, r.second);
  }
  return out;
}

std::string option_help(const ArgInfo& a) {
  std::string h(a.help);
  if (!a.default_value.empty()) h += fmt::format(" [default: {}]", a.default_value);
  if (!a.possible_values.empty())
    h += fmt::format(" [possible values: {}]", fmt::join(a.possible_values, ", "));
  return h;
}

std::string top_help(std::string_view program) {
  Rows commands;
  for (const CommandInfo* c : grammar()) commands.emplace_back(std::string(c->name), std::string(c->about));
  commands.emplace_back("help", std::string(kHelpAbout));
  return fmt::format("{}\n\n{}\n\n{}\n{}", kAbout, usage_line(program, nullptr),
                     section("Commands", commands),
                     section("Options", {{"-h, --help", "Print help"}, {"-V, --version", "Print version"}}));
}

std::string command_help(std::string_view program, const CommandInfo& sub) {
  Rows positionals;
  Rows options;
  for (const auto& a : sub.args) {
    if (a.positional()) {
      positionals.emplace_back(fmt::format("<{}>{}", a.value_name, a.repeats ? "..." : ""),
                               std::string(a.help));
      continue;
    }
    std::string left = a.short_flag.empty() ? "    " : fmt::format("{}, ", a.short_flag);
    left += a.long_flag;
    if (a.takes_value()) left += fmt::format(" <{}>", a.value_name);
    options.emplace_back(std::move(left), option_help(a));
  }
  options.emplace_back("-h, --help", "Print help");
  std::string out = fmt::format("{}\n\n{}\n\n", sub.about, usage_line(program, &sub));
  if (!positionals.empty()) out += section("Arguments", positionals) + "\n";
  out += section("Options", options);
  if (!sub.after_help.empty()) out += fmt::format("\n{}\n", sub.after_help);
  return out;
}

// The page of `help` itself.
std::string help_help(std::string_view program) {
  return fmt::format("{}\n\nUsage: {} help [COMMAND]\n\n{}", kHelpAbout, program,
                     section("Arguments", {{"[COMMAND]", "The command whose help to print"}}));
}

}  // namespace

std::string help_text(std::string_view program, std::string_view subcommand) {
  if (subcommand.empty()) return top_help(program);
  if (subcommand == "help") return help_help(program);
  const CommandInfo* sub = find_subcommand(subcommand);
  return sub == nullptr ? std::string() : command_help(program, *sub);
}

namespace {

std::string usage_error(std::string_view program, const CommandInfo* sub, std::string_view message,
                        std::string_view suggestion = {}) {
  const std::string tip =
      suggestion.empty() ? std::string() : fmt::format("Did you mean `{}`?\n\n", suggestion);
  return fmt::format("error: {}\n\n{}{}\n\nFor more information, try '--help'.\n", message, tip,
                     usage_line(program, sub));
}

Cli::Exit usage_exit(std::string_view program, const CommandInfo* sub, std::string_view message,
                     std::string_view suggestion = {}) {
  return {2, "", usage_error(program, sub, message, suggestion)};
}

}  // namespace

std::string_view nearest_command(std::string_view word) {
  if (word.empty() || word.front() == '-') return {};
  std::string_view best;
  std::size_t best_distance = 3;  // within two edits
  const auto consider = [&](std::string_view name) {
    const std::size_t d = edit_distance(word, name);
    if (d < best_distance) {
      best_distance = d;
      best = name;
    }
  };
  for (const CommandInfo* c : grammar()) consider(c->name);
  consider("help");
  return best_distance == 0 ? std::string_view() : best;
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
  // Insertions, deletions, substitutions and swaps of neighbours, each one
  // edit (a swap is the commonest slip: `stauts`).
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

namespace {

// The value checks of the kinds that have one.
CLI::Validator value_check(const ArgInfo& a) {
  if (a.kind == ArgKind::Date) {
    return CLI::Validator(
        [](std::string& v) -> std::string {
          if (domain::parse_date(v)) return {};
          return fmt::format("invalid value '{}': expected a date, YYYY-MM-DD", v);
        },
        "", std::string(a.value_name));
  }
  if (a.kind == ArgKind::Names) {
    std::vector<std::string> values(a.possible_values.begin(), a.possible_values.end());
    return CLI::Validator(
        [values](std::string& v) -> std::string {
          for (std::size_t at = 0; at <= v.size();) {
            const std::size_t comma = std::min(v.find(',', at), v.size());
            const std::string one = v.substr(at, comma - at);
            if (std::find(values.begin(), values.end(), one) == values.end()) {
              return fmt::format("invalid value '{}' in '{}' [possible values: {}, comma-separated]", one, v,
                                 fmt::join(values, ", "));
            }
            at = comma + 1;
          }
          return {};
        },
        "", std::string(a.value_name));
  }
  if (a.kind == ArgKind::Count) {
    return CLI::Validator(
        [](std::string& v) -> std::string {
          if (cli::parse_count(v)) return {};
          return fmt::format("invalid value '{}': expected an unsigned integer", v);
        },
        "", std::string(a.value_name));
  }
  std::vector<std::string> values(a.possible_values.begin(), a.possible_values.end());
  return CLI::Validator(
      [values](std::string& v) -> std::string {
        if (std::find(values.begin(), values.end(), v) != values.end()) return {};
        return fmt::format("invalid value '{}' [possible values: {}]", v, fmt::join(values, ", "));
      },
      "", std::string(a.value_name));
}

// CLI11's wording, made to name the offending argument the way the rest of
// the help does.
std::string describe_parse_error(const CLI::ParseError& e) {
  const std::string what = e.what();
  const std::string name = e.get_name();
  constexpr std::string_view kRequired = " is required";
  if (name == "RequiredError" && what.size() > kRequired.size() &&
      what.compare(what.size() - kRequired.size(), kRequired.size(), kRequired) == 0) {
    return fmt::format("the following required argument was not provided: <{}>",
                       what.substr(0, what.size() - kRequired.size()));
  }
  for (std::string_view prefix :
       {"The following arguments were not expected: ", "The following argument was not expected: "}) {
    if (what.rfind(prefix, 0) == 0) {
      return fmt::format("unexpected argument '{}' found", what.substr(prefix.size()));
    }
  }
  return what;
}

// Whether `name` is an option of `sub` (the top level when null) that takes
// no value.
bool is_flag(const CommandInfo* sub, std::string_view name) {
  if (name == "--help") return true;
  if (sub == nullptr) return name == "--version";
  return std::any_of(sub->args.begin(), sub->args.end(), [&](const ArgInfo& a) {
    return !a.positional() && !a.takes_value() && name == a.long_flag;
  });
}

// Whether `arg` is an option of `sub` whose value is the next argument.
bool takes_next_value(const CommandInfo* sub, std::string_view arg) {
  if (sub == nullptr) return false;
  return std::any_of(sub->args.begin(), sub->args.end(), [&](const ArgInfo& a) {
    return a.takes_value() && (arg == a.long_flag || (!a.short_flag.empty() && arg == a.short_flag));
  });
}

// The arguments as the parser is to see them (without the program path), or
// the usage error found on the way.
struct Prepared {
  std::vector<std::string> args;
  const CommandInfo* sub = nullptr;  // where the error was; null at the top level
  std::optional<std::string> error;
};

// Two things the parser gets wrong on its own: it takes `--json=false` for a
// plain `--json` (and sets it), so a flag given a value is refused here; and
// it reads `--sort=` as `--sort` without its value, so that is passed as the
// empty value, which the value's check then refuses with the values it
// accepts. The value of an option that takes the next argument is not read
// as an option, and after `--` everything is a value.
Prepared prepare(const std::vector<std::string>& args) {
  Prepared p;
  bool values_only = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (values_only || arg.rfind('-', 0) != 0) {
      // The first word names the subcommand; after `help` or an unknown
      // word the parser has the rest to itself.
      if (!values_only && p.sub == nullptr) {
        p.sub = find_subcommand(arg);
        values_only = p.sub == nullptr;
      }
      p.args.push_back(arg);
      continue;
    }
    // A short option takes its value after "=" as a long one does:
    // `-o=notes.md` writes notes.md, not "=notes.md".
    if (arg.size() >= 3 && arg[1] != '-' && arg[2] == '=' && takes_next_value(p.sub, arg.substr(0, 2))) {
      p.args.push_back(arg.substr(0, 2));
      p.args.push_back(arg.substr(3));
      continue;
    }
    p.args.push_back(arg);
    if (arg == "--") {
      values_only = true;
      continue;
    }
    if (takes_next_value(p.sub, arg)) {
      if (i + 1 < args.size()) p.args.push_back(args[++i]);
      continue;
    }
    const auto eq = arg.find('=');
    if (arg.rfind("--", 0) != 0 || eq == std::string::npos) continue;
    const std::string_view name = std::string_view(arg).substr(0, eq);
    if (is_flag(p.sub, name)) {
      p.error = fmt::format("unexpected value '{}' for '{}' found; no more were expected", arg.substr(eq + 1),
                            name);
      return p;
    }
    if (eq + 1 == arg.size() && takes_next_value(p.sub, name)) {
      p.args.back() = std::string(name);
      p.args.emplace_back();
    }
  }
  return p;
}

// CLI11 set up from the registry: one subcommand per command a person can
// name, its arguments in the order declared.
class Parser {
 public:
  explicit Parser(std::string program) : program_(std::move(program)), app_(std::string(kAbout), program_) {
    app_.set_help_flag("-h,--help", "Print help");
    app_.set_version_flag("-V,--version", version_text(), "Print version");
    app_.require_subcommand(0, 1);
    for (std::size_t i = 0; i < Registry::kSize; ++i) {
      if (!Registry::infos()[i]->hidden) add_command(i);
    }
    help_ = app_.add_subcommand("help", std::string(kHelpAbout));
    help_->set_help_flag();
    help_->allow_extras();
  }

  std::variant<Cli, Cli::Exit> parse(const std::vector<std::string>& args) {
    args_ = args;
    // CLI11 takes the arguments last one first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
      app_.parse(reversed);
    } catch (const CLI::ParseError& e) {
      return failed(e);
    }
    if (help_->parsed()) return help_page(help_->remaining());
    for (const Sub& s : subs_) {
      if (!s.app->parsed()) continue;
      const cli::GivenArgs values = given(s);
      if (auto clash = excluded_pair(*s.info, values)) return usage_exit(program_, s.info, *clash);
      return Cli{Registry::bind(s.index, values)};
    }
    return Cli{};
  }

 private:
  struct Sub {
    std::size_t index;  // in the registry
    const CommandInfo* info;
    CLI::App* app;
    std::vector<CLI::Option*> options;  // one per argument, in order
  };

  // The usage error of two options given together that exclude each other.
  static std::optional<std::string> excluded_pair(const CommandInfo& info, const cli::GivenArgs& values) {
    for (std::size_t i = 0; i < info.args.size(); ++i) {
      const ArgInfo& a = info.args[i];
      if (a.excludes.empty() || !values[i]) continue;
      for (std::size_t j = 0; j < info.args.size(); ++j) {
        const ArgInfo& other = info.args[j];
        if (other.long_flag != a.excludes || !values[j]) continue;
        const std::string shown = other.takes_value()
                                      ? fmt::format("{} <{}>", other.long_flag, other.value_name)
                                      : std::string(other.long_flag);
        return fmt::format("the argument '{}' cannot be used with '{}'", a.long_flag, shown);
      }
    }
    return std::nullopt;
  }

  std::string version_text() const { return fmt::format("{} {}", program_, kVersion); }

  void add_command(std::size_t index) {
    const CommandInfo& info = *Registry::infos()[index];
    CLI::App* sub = app_.add_subcommand(std::string(info.name), std::string(info.about));
    sub->set_help_flag("-h,--help", "Print help");
    Sub& added = subs_.emplace_back(Sub{index, &info, sub, {}});
    for (const ArgInfo& a : info.args) added.options.push_back(add_arg(*sub, a));
  }

  static CLI::Option* add_arg(CLI::App& sub, const ArgInfo& a) {
    if (a.positional()) {
      CLI::Option* opt =
          sub.add_option(std::string(a.value_name))->description(std::string(a.help))->required();
      if (a.repeats || a.joins)
        opt->expected(1, CLI::detail::expected_max_vector_size)->allow_extra_args(true);
      if (a.kind == ArgKind::Choice) opt->check(value_check(a));
      return opt;
    }
    if (!a.takes_value()) return sub.add_flag(std::string(a.long_flag))->description(std::string(a.help));
    const std::string names =
        a.short_flag.empty() ? std::string(a.long_flag) : fmt::format("{},{}", a.short_flag, a.long_flag);
    CLI::Option* opt = sub.add_option(names)->description(std::string(a.help));
    opt->type_name(std::string(a.value_name));
    if (a.kind == ArgKind::Count || a.kind == ArgKind::Choice || a.kind == ArgKind::Date ||
        a.kind == ArgKind::Names) {
      opt->check(value_check(a));
    }
    return opt;
  }

  static cli::GivenArgs given(const Sub& sub) {
    cli::GivenArgs values;
    for (const CLI::Option* o : sub.options) {
      if (o->count() == 0)
        values.emplace_back();
      else if (o->get_expected_max() > 1)
        values.emplace_back(fmt::format("{}", fmt::join(o->results(), std::string_view("\0", 1))));
      else
        values.emplace_back(o->results().empty() ? std::string() : o->results().back());
    }
    return values;
  }

  // The subcommand the parser had reached, if it is a command's.
  const CommandInfo* selected() const {
    const CommandInfo* which = nullptr;
    for (const CLI::App* app : app_.get_subcommands()) {
      for (const Sub& s : subs_) {
        if (s.app == app) which = s.info;
      }
    }
    return which;
  }

  Cli::Exit failed(const CLI::ParseError& e) const {
    const std::string name = e.get_name();
    const CommandInfo* which = selected();
    if (name == "CallForHelp" || name == "CallForAllHelp") {
      // `-h list` asks for the top page: the help flag came before the
      // command's name.
      return {0, help_text(program_, which == nullptr || help_before_command() ? "" : which->name), ""};
    }
    // The first argument that was not expected, as typed; CLI11's own
    // message lists them all, last one first (its error is named after the
    // command, so it is known by its words).
    if (std::string_view(e.what()).rfind("The following argument", 0) == 0) {
      if (auto extra = first_extra()) {
        // A mistyped command: the nearest one, when it is near.
        const std::string_view near = which == nullptr ? nearest_command(*extra) : std::string_view();
        return usage_exit(program_, which, fmt::format("unexpected argument '{}' found", *extra), near);
      }
    }
    if (name == "CallForVersion") return {0, version_text() + "\n", ""};
    // The parser checks required arguments before unknown ones; an unknown
    // option is the likelier mistake (`show -x`), so it is the one named.
    if (name == "RequiredError") {
      if (auto unknown = unknown_option()) {
        return usage_exit(program_, which, fmt::format("unexpected argument '{}' found", *unknown));
      }
    }
    return usage_exit(program_, which, describe_parse_error(e));
  }

  std::optional<std::string> unknown_option() const {
    for (const CLI::App* app : app_.get_subcommands()) {
      for (const std::string& extra : app->remaining()) {
        if (extra.rfind('-', 0) == 0 && extra != "-") return extra;
      }
    }
    return std::nullopt;
  }

  // Whether -h or --help came before the first word, which names the command.
  bool help_before_command() const {
    for (const std::string& arg : args_) {
      if (arg == "--") return false;
      if (arg == "-h" || arg == "--help") return true;
      if (arg.rfind('-', 0) != 0) return false;
    }
    return false;
  }

  std::optional<std::string> first_extra() const {
    for (const CLI::App* app : app_.get_subcommands()) {
      if (!app->remaining().empty()) return app->remaining().front();
    }
    if (!app_.remaining().empty()) return app_.remaining().front();
    return std::nullopt;
  }

  Cli::Exit help_page(const std::vector<std::string>& extras) const {
    if (!extras.empty() && (extras.front() == "-h" || extras.front() == "--help"))
      return {0, help_text(program_, "help"), ""};
    if (extras.empty() || extras.front() == "help") return {0, help_text(program_, ""), ""};
    if (find_subcommand(extras.front()) == nullptr) {
      return usage_exit(program_, nullptr, fmt::format("unrecognized subcommand '{}'", extras.front()),
                        nearest_command(extras.front()));
    }
    return {0, help_text(program_, extras.front()), ""};
  }

  std::string program_;
  std::vector<std::string> args_;  // as given, without the program path
  CLI::App app_;
  CLI::App* help_ = nullptr;
  std::vector<Sub> subs_;
};

std::string program_name(const std::vector<std::string>& args) {
  if (args.empty()) return std::string(kProgramName);
  const auto slash = args[0].find_last_of('/');
  std::string name = slash == std::string::npos ? args[0] : args[0].substr(slash + 1);
  return name.empty() ? std::string(kProgramName) : name;
}

// A hidden command is the shells' helper: the first word names it, and
// whatever follows is not read.
std::optional<Commands> hidden_command(const std::vector<std::string>& args) {
  if (args.size() < 2) return std::nullopt;
  for (std::size_t i = 0; i < Registry::kSize; ++i) {
    const CommandInfo& info = *Registry::infos()[i];
    if (info.hidden && args[1] == info.name) return Registry::bind(i, {});
  }
  return std::nullopt;
}

}  // namespace

std::variant<Cli, Cli::Exit> Cli::try_parse(const std::vector<std::string>& args) {
  const std::string program = program_name(args);
  if (auto hidden = hidden_command(args)) return Cli{std::move(*hidden)};
  if (!std::all_of(args.begin() + (args.empty() ? 0 : 1), args.end(), text::is_valid_utf8)) {
    return usage_exit(program, nullptr, "invalid UTF-8 was detected in one or more arguments");
  }
  const Prepared prepared = prepare(args);
  if (prepared.error) return usage_exit(program, prepared.sub, *prepared.error);
  return Parser(program).parse(prepared.args);
}

Cli Cli::parse(int argc, const char* const* argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto result = try_parse(args);
  if (auto* cli = std::get_if<Cli>(&result)) return std::move(*cli);
  const auto& exit = std::get<Exit>(result);
  std::fwrite(exit.out.data(), 1, exit.out.size(), stdout);
  std::fwrite(exit.err.data(), 1, exit.err.size(), stderr);
  // A help page or version that could not be written is not a success.
  if (auto failed = flush_stdout(); failed && exit.status == 0) {
    const std::string report = failed->report();
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
    std::exit(1);
  }
  std::fflush(stderr);
  std::exit(exit.status);
}

}  // namespace tarrydex::app
