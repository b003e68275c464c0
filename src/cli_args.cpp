/*
 * Turns the program's arguments into a Cli holding one command, or into an Exit carrying text and
 * a status. The table in grammar() feeds both the help pages, which are laid out here, and the
 * CLI11 parser, so the two describe the same options. Cli::try_parse first lets prepare() rewrite
 * or refuse what CLI11 would misread, then builds the parser, runs it, translates its exceptions
 * into this program's wording and reads the results back by id. Cli::parse wraps that for a real
 * process: it prints and exits unless there is a command to return.
 */
#include "cli_args.hpp"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "core/output.hpp"
#include "core/text.hpp"
#include "core/version.hpp"

namespace tarrydex {

// Built on the first call and kept for the life of the process, so pointers to its rows stay
// valid; Prepared, find_subcommand and the map in try_parse rely on that. A new row also needs a
// branch at the end of try_parse, or choosing it yields a Cli whose command was never set. The
// default values here are only printed: limit_of carries its own 20, so the two must change
// together.
const std::vector<SubcommandSpec>& grammar() {
  static const std::vector<SubcommandSpec> g = {
      {"login",
       "Authenticate with the Tarrydex API",
       {
           {"with_token",
            "",
            "--with-token",
            "",
            "",
            "Read a token from standard input instead of asking for e-mail and password",
            {}},
       }},
      {"logout", "Log out and invalidate token", {}},
      {"list",
       "List your ideas",
       {
           {"limit", "-l", "--limit", "LIMIT", "20", "Maximum number of ideas to show", {}},
           {"json", "", "--json", "", "", "Output as JSON", {}},
           {"hide_done", "", "--hide-done", "", "", "Hide completed ideas", {}},
           {"sort",
            "-s",
            "--sort",
            "SORT",
            "smart",
            "Sort order: smart, priority, newest, oldest",
            {kSortOrderNames.begin(), kSortOrderNames.end()}},
       }},
      {"show",
       "Show a single idea by UUID (or prefix)",
       {
           {"uuid", "", "", "UUID", "", "Full UUID or prefix (first 6+ chars)", {}},
           {"markdown", "", "--markdown", "", "", "Output as agent-friendly markdown", {}},
           {"json", "", "--json", "", "", "Output as JSON", {}},
       }},
      {"search",
       "Search ideas",
       {
           {"query", "", "", "QUERY", "", "Search query", {}},
           {"limit", "-l", "--limit", "LIMIT", "20", "Maximum number of results", {}},
           {"json", "", "--json", "", "", "Output as JSON", {}},
       }},
      {"done",
       "Toggle an idea's completion status",
       {
           {"uuid", "", "", "UUID", "", "Full UUID or prefix (first 6+ chars)", {}},
           {"json", "", "--json", "", "", "Output as JSON", {}},
       }},
      {"export",
       "Export an idea as a markdown file",
       {
           {"uuid", "", "", "UUID", "", "Full UUID or prefix", {}},
           {"output", "-o", "--output", "OUTPUT", "", "Output file path (defaults to {title}.md)", {}},
       }},
      {"update",
       "Check for updates and update the CLI",
       {
           {"check", "", "--check", "", "", "Only check, don't install", {}},
           {"json", "", "--json", "", "", "Output as JSON", {}},
       }},
      {"tui",
       "Launch the TUI",
       {},
       "In the application, ? shows the keys of the list and of the detail view.\n"
       "With NO_COLOR set (and CLICOLOR_FORCE unset) it draws no colours."},
  };
  return g;
}

namespace {

constexpr std::string_view kHelpAbout = "Print this message or the help of the given subcommand(s)";

// Matches the whole name exactly. "help" has no row in the table, so it gives null like an unknown
// word, and callers treat it separately.
const SubcommandSpec* find_subcommand(std::string_view name) {
  for (const auto& s : grammar()) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// A null `sub` means the top level. For `show` the result is "Usage: tarrydex show [OPTIONS]
// <UUID>"; for `tui`, whose row has no arguments, it is just "Usage: tarrydex tui", since the
// built-in --help does not count as an option here.
std::string usage_line(std::string_view program, const SubcommandSpec* sub) {
  if (sub == nullptr) return fmt::format("Usage: {} [COMMAND]", program);
  std::string line = fmt::format("Usage: {} {}", program, sub->name);
  const bool has_options =
      std::any_of(sub->args.begin(), sub->args.end(), [](const ArgSpec& a) { return !a.positional(); });
  if (has_options) line += " [OPTIONS]";
  for (const auto& a : sub->args) {
    if (a.positional()) line += fmt::format(" <{}>", a.value_name);
  }
  return line;
}

// Rows of a two-column section, aligned after the widest left column.
std::string section(std::string_view heading, const std::vector<std::pair<std::string, std::string>>& rows) {
  // A first pass over the rows is needed because the padding of the first row depends on the
  // longest one.
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.first.size());
  std::string out = fmt::format("{}:\n", heading);
  for (const auto& r : rows) {
    // The inner braces take the column width from the second argument, so the third one fills the
    // right column.
    out += fmt::format("  {:<{}}  {}\n", r.first, width, r.second);
  }
  return out;
}

// Adds the bracketed notes only where the table has something to say: `--limit` of `list` becomes
// "Maximum number of ideas to show [default: 20]", while `--json` keeps its plain text.
std::string option_help(const ArgSpec& a) {
  std::string h(a.help);
  if (!a.default_value.empty()) h += fmt::format(" [default: {}]", a.default_value);
  if (!a.possible_values.empty()) {
    std::string values;
    for (auto v : a.possible_values) {
      if (!values.empty()) values += ", ";
      values += v;
    }
    h += fmt::format(" [possible values: {}]", values);
  }
  return h;
}

}  // namespace

// An empty `subcommand` asks for the top-level page. An unknown name gives an empty string rather
// than an error, so callers check the name first.
std::string help_text(std::string_view program, std::string_view subcommand) {
  if (subcommand.empty()) {
    std::vector<std::pair<std::string, std::string>> cmds;
    for (const auto& s : grammar()) cmds.emplace_back(std::string(s.name), std::string(s.about));
    // Added by hand because "help" is registered with the parser separately and is not in the
    // table.
    cmds.emplace_back("help", std::string(kHelpAbout));
    return fmt::format(
        "{}\n\n{}\n\n{}\n{}", kAbout, usage_line(program, nullptr), section("Commands", cmds),
        section("Options", {{"-h, --help", "Print help"}, {"-V, --version", "Print version"}}));
  }
  const SubcommandSpec* sub = find_subcommand(subcommand);
  if (sub == nullptr) return {};
  std::string out = fmt::format("{}\n\n{}\n\n", sub->about, usage_line(program, sub));
  std::vector<std::pair<std::string, std::string>> positionals;
  std::vector<std::pair<std::string, std::string>> options;
  for (const auto& a : sub->args) {
    if (a.positional()) {
      positionals.emplace_back(fmt::format("<{}>", a.value_name), std::string(a.help));
      continue;
    }
    // Four spaces take the place of "-l, ", so that the long names line up whether or not there is
    // a short form.
    std::string left = a.short_flag.empty() ? "    " : fmt::format("{}, ", a.short_flag);
    left += a.long_flag;
    if (a.takes_value()) left += fmt::format(" <{}>", a.value_name);
    options.emplace_back(std::move(left), option_help(a));
  }
  // Also added by hand, which means the Options section has at least this row even for `logout`
  // and `tui`.
  options.emplace_back("-h, --help", "Print help");
  if (!positionals.empty()) out += section("Arguments", positionals) + "\n";
  out += section("Options", options);
  if (!sub->after_help.empty()) out += fmt::format("\n{}\n", sub->after_help);
  return out;
}

namespace {

// The text for standard error. With a null `sub` it shows the top-level usage line, which is right
// whenever the subcommand is not known.
std::string usage_error(std::string_view program, const SubcommandSpec* sub, std::string_view message) {
  return fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", message,
                     usage_line(program, sub));
}

// Accepts digits only: "0" and "007" pass (the latter as 7), while "", "-1", "+5" and "1k" do not.
// A number too large for size_t passes the digit test but makes from_chars set `ec`, so it is
// refused instead of wrapping.
std::optional<std::size_t> parse_limit(const std::string& s) {
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::size_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Only the options with id "limit" or "sort" are given this check; whatever is not "limit" is
// compared with its list of possible values. In CLI11 an empty string returned from a validator
// means the value is accepted, and other text becomes the error.
CLI::Validator value_check(const ArgSpec& a) {
  if (a.id == "limit") {
    return CLI::Validator(
        [](std::string& v) -> std::string {
          if (parse_limit(v)) return {};
          return fmt::format("invalid value '{}': expected an unsigned integer", v);
        },
        "", "LIMIT");
  }
  // The lambda captures its own copies of the strings, so the validator does not depend on `a`
  // once this function has returned.
  std::vector<std::string> values(a.possible_values.begin(), a.possible_values.end());
  return CLI::Validator(
      [values](std::string& v) -> std::string {
        if (std::find(values.begin(), values.end(), v) != values.end()) return {};
        return fmt::format("invalid value '{}' [possible values: {}]", v, fmt::join(values, ", "));
      },
      "", "SORT");
}

// CLI11's wording, made to name the offending argument the way the rest of
// the help does.
std::string describe_parse_error(const CLI::ParseError& e) {
  const std::string what = e.what();
  const std::string name = e.get_name();
  constexpr std::string_view kRequired = " is required";
  // Turns "UUID is required" into "the following required argument was not provided: <UUID>".
  // Demanding more than the suffix's length ensures that a name is left over and that the
  // subtraction cannot wrap below zero.
  if (name == "RequiredError" && what.size() > kRequired.size() &&
      what.compare(what.size() - kRequired.size(), kRequired.size(), kRequired) == 0) {
    return fmt::format("the following required argument was not provided: <{}>",
                       what.substr(0, what.size() - kRequired.size()));
  }
  // CLI11 words this differently for one and for several arguments; what follows the prefix is
  // quoted as a whole.
  for (std::string_view prefix :
       {"The following arguments were not expected: ", "The following argument was not expected: "}) {
    if (what.rfind(prefix, 0) == 0) {
      return fmt::format("unexpected argument '{}' found", what.substr(prefix.size()));
    }
  }
  // Other errors, those of value_check among them, keep the parser's text.
  return what;
}

// The key needs the subcommand as well, because ids such as "json" and "limit" occur under
// several. The options belong to the CLI::App, so the pointers are good only as long as it lives.
struct Built {
  std::map<std::string, CLI::Option*> options;  // "sub.id"
};

// Whether `name` is an option of `sub` (the top level when null) that takes
// no value.
bool is_flag(const SubcommandSpec* sub, std::string_view name) {
  // --help exists at each level, but --version only at the top, so `list --version=1` is not
  // caught as a flag with a value.
  if (name == "--help") return true;
  if (sub == nullptr) return name == "--version";
  return std::any_of(sub->args.begin(), sub->args.end(), [&](const ArgSpec& a) {
    return !a.positional() && !a.takes_value() && name == a.long_flag;
  });
}

// Whether `arg` is an option of `sub` whose value is the next argument.
bool takes_next_value(const SubcommandSpec* sub, std::string_view arg) {
  if (sub == nullptr) return false;
  return std::any_of(sub->args.begin(), sub->args.end(), [&](const ArgSpec& a) {
    // Only the bare spellings match: after `-l` the value comes next, whereas `-l5` and
    // `--limit=5` already contain it. The emptiness test keeps an empty `arg` from matching an
    // option that has no short form.
    return a.takes_value() && (arg == a.long_flag || (!a.short_flag.empty() && arg == a.short_flag));
  });
}

// The arguments as the parser is to see them (without the program path), or
// the usage error found on the way.
struct Prepared {
  std::vector<std::string> args;
  const SubcommandSpec* sub = nullptr;  // where the error was; null at the top level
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
  // Starts at 1 to leave out the program path.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (values_only || arg.rfind('-', 0) != 0) {
      // The first word names the subcommand; after `help` or an unknown
      // word the parser has the rest to itself.
      if (!values_only && p.sub == nullptr) {
        // From here on, options are judged by this subcommand's row. A null result switches to
        // values_only, which copies the remaining words unchanged, so that in `help list` the
        // second word is not taken for the subcommand.
        p.sub = find_subcommand(arg);
        values_only = p.sub == nullptr;
      }
      p.args.push_back(arg);
      continue;
    }
    p.args.push_back(arg);
    if (arg == "--") {
      values_only = true;
      continue;
    }
    if (takes_next_value(p.sub, arg)) {
      // Copying the value here and stepping past it keeps something like `--output --json=x` from
      // being refused as a flag with a value. When the option comes last there is nothing to copy,
      // and the missing value is left to the parser.
      if (i + 1 < args.size()) p.args.push_back(args[++i]);
      continue;
    }
    const auto eq = arg.find('=');
    // Short options and long ones without "=" need no rewriting.
    if (arg.rfind("--", 0) != 0 || eq == std::string::npos) continue;
    // This view points into `args`, not into `p.args`, so it stays valid while `p.args` is changed
    // below.
    const std::string_view name = std::string_view(arg).substr(0, eq);
    if (is_flag(p.sub, name)) {
      // For `list --json=false`, `eq` is 6, `name` is "--json" and the message quotes 'false'. For
      // `--json=` it quotes an empty value, which is refused just the same.
      p.error = fmt::format("unexpected value '{}' for '{}' found; no more were expected", arg.substr(eq + 1),
                            name);
      return p;
    }
    // In `--sort=` the "=" is at index 6 of 7 characters, so nothing follows it. The argument
    // already pushed is cut back to "--sort" and an empty string is added after it.
    if (eq + 1 == arg.size() && takes_next_value(p.sub, name)) {
      p.args.back() = std::string(name);
      p.args.emplace_back();
    }
  }
  return p;
}

}  // namespace

// The order matters: the hidden completion command is answered first, then the encoding is
// checked, then prepare() runs, and only then is the parser built. The outcome is returned, never
// printed, which leaves output and exiting to parse().
std::variant<Cli, Cli::Exit> Cli::try_parse(const std::vector<std::string>& args) {
  std::string program(kProgramName);
  if (!args.empty()) {
    auto slash = args[0].find_last_of('/');
    // "/usr/bin/tarrydex" becomes "tarrydex", so help and errors show the name the program was
    // called by. An empty argument list, or a path that ends in a slash, falls back to
    // kProgramName.
    program = slash == std::string::npos ? args[0] : args[0].substr(slash + 1);
    if (program.empty()) program = kProgramName;
  }

  // The shells' completion asks through a command no help page lists.
  if (args.size() >= 2 && args[1] == kCompleteIdsCommand) return Cli{cmd::CompleteIds{}};

  // Comes before the steps that quote arguments back in messages. No subcommand has been looked up
  // yet, hence the top-level usage line.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!text::is_valid_utf8(args[i])) {
      return Exit{2, "",
                  usage_error(program, nullptr, "invalid UTF-8 was detected in one or more arguments")};
    }
  }

  const Prepared prepared = prepare(args);
  if (prepared.error) return Exit{2, "", usage_error(program, prepared.sub, *prepared.error)};

  CLI::App app{std::string(kAbout), program};
  app.set_help_flag("-h,--help", "Print help");
  app.set_version_flag("-V,--version", fmt::format("{} {}", program, kVersion), "Print version");
  // Zero is allowed so that the program can be started without a command; two subcommands in one
  // call are not.
  app.require_subcommand(0, 1);

  Built built;
  std::map<CLI::App*, const SubcommandSpec*> subs;
  for (const auto& s : grammar()) {
    CLI::App* sub = app.add_subcommand(std::string(s.name), std::string(s.about));
    sub->set_help_flag("-h,--help", "Print help");
    // Leads from the parser's object back to the table row, both for the usage line of an error
    // and for finding the chosen command.
    subs[sub] = &s;
    for (const auto& a : s.args) {
      CLI::Option* opt = nullptr;
      if (a.positional()) {
        // A name without dashes is what makes the argument positional for CLI11. The same name
        // comes back in its "is required" message, where describe_parse_error picks it up.
        opt = sub->add_option(std::string(a.value_name))->description(std::string(a.help))->required();
      } else if (a.takes_value()) {
        std::string names =
            a.short_flag.empty() ? std::string(a.long_flag) : fmt::format("{},{}", a.short_flag, a.long_flag);
        opt = sub->add_option(names)->description(std::string(a.help));
        opt->type_name(std::string(a.value_name));
        // The code that reads the values below dereferences the parsed limit and sort order
        // without testing them, so it depends on these checks having refused the rest.
        if (a.id == "limit" || a.id == "sort") opt->check(value_check(a));
      } else {
        opt = sub->add_flag(std::string(a.long_flag))->description(std::string(a.help));
      }
      built.options[fmt::format("{}.{}", s.name, a.id)] = opt;
    }
  }
  CLI::App* help_sub = app.add_subcommand("help", std::string(kHelpAbout));
  // Takes -h away from `help` itself and collects the words after it, so that they can be looked
  // up below instead of failing as unexpected arguments.
  help_sub->set_help_flag();
  help_sub->allow_extras();

  // CLI11 takes the arguments last one first.
  std::vector<std::string> reversed(prepared.args.rbegin(), prepared.args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // CLI11 throws for help and version requests as well as for mistakes, so the name of the
    // exception decides between status 0 with text for standard output and status 2 with text for
    // standard error.
    const std::string name = e.get_name();
    const SubcommandSpec* which = nullptr;
    for (const auto* selected : app.get_subcommands()) {
      // The cast only matches the map's key type; nothing is changed through the pointer. `help`
      // is not in `subs`, so `which` stays null for it and the top-level usage is shown.
      auto it = subs.find(const_cast<CLI::App*>(selected));
      if (it != subs.end()) which = it->second;
    }
    if (name == "CallForHelp" || name == "CallForAllHelp") {
      return Exit{0, help_text(program, which == nullptr ? "" : which->name), ""};
    }
    if (name == "CallForVersion") return Exit{0, fmt::format("{} {}\n", program, kVersion), ""};
    // The parser checks required arguments before unknown ones; an unknown
    // option is the likelier mistake (`show -x`), so it is the one named.
    if (name == "RequiredError") {
      for (const auto* selected : app.get_subcommands()) {
        for (const std::string& extra : selected->remaining()) {
          // A lone "-" is passed over because it is not an option, so the missing argument is
          // reported in that case.
          if (extra.rfind('-', 0) == 0 && extra != "-") {
            return Exit{2, "",
                        usage_error(program, which, fmt::format("unexpected argument '{}' found", extra))};
          }
        }
      }
    }
    return Exit{2, "", usage_error(program, which, describe_parse_error(e))};
  }

  if (help_sub->parsed()) {
    auto extras = help_sub->remaining();
    if (extras.empty()) return Exit{0, help_text(program, ""), ""};
    // Checked first because help_text answers an unknown name with an empty page. Only the first
    // word counts: `help show` prints the same page as `show --help`, and further words are
    // ignored.
    if (find_subcommand(extras.front()) == nullptr && extras.front() != "help") {
      return Exit{2, "",
                  usage_error(program, nullptr, fmt::format("unrecognized subcommand '{}'", extras.front()))};
    }
    if (extras.front() == "help") return Exit{0, help_text(program, ""), ""};
    return Exit{0, help_text(program, extras.front()), ""};
  }

  Cli cli;
  const SubcommandSpec* chosen = nullptr;
  for (auto& [sub, spec] : subs) {
    if (sub->parsed()) chosen = spec;
  }
  // Without a subcommand the Cli goes back with its command as default-constructed.
  if (chosen == nullptr) return cli;

  // at() throws when the key is missing, so the ids used below have to match those in grammar()
  // letter for letter.
  auto opt = [&](std::string_view id) { return built.options.at(fmt::format("{}.{}", chosen->name, id)); };
  auto flag = [&](std::string_view id) { return opt(id)->count() > 0; };
  auto text_of = [&](std::string_view id) -> std::optional<std::string> {
    CLI::Option* o = opt(id);
    // An option that was not given is told apart from one with a value, so `export` can pass on
    // that no output path was named.
    if (o->count() == 0) return std::nullopt;
    return o->results().back();
  };
  auto limit_of = [&]() -> std::size_t {
    auto v = text_of("limit");
    // The dereference holds because value_check ran the same parse_limit on this text during
    // parsing.
    return v ? *parse_limit(*v) : 20;
  };

  const std::string_view n = chosen->name;
  if (n == "login") {
    cli.command = cmd::Login{flag("with_token")};
  } else if (n == "logout") {
    cli.command = cmd::Logout{};
  } else if (n == "list") {
    cmd::List c;
    c.limit = limit_of();
    c.json = flag("json");
    c.hide_done = flag("hide_done");
    // Without --sort, the command keeps the order that cmd::List starts with.
    if (auto s = text_of("sort")) c.sort = *parse_sort_order(*s);
    cli.command = c;
  } else if (n == "show") {
    // The positional is marked required, so parsing has already failed if it is absent and the
    // value can be dereferenced; the same goes for `search`, `done` and `export`.
    cli.command = cmd::Show{*text_of("uuid"), flag("markdown"), flag("json")};
  } else if (n == "search") {
    cli.command = cmd::Search{*text_of("query"), limit_of(), flag("json")};
  } else if (n == "done") {
    cli.command = cmd::Done{*text_of("uuid"), flag("json")};
  } else if (n == "export") {
    cli.command = cmd::Export{*text_of("uuid"), text_of("output")};
  } else if (n == "update") {
    cli.command = cmd::Update{flag("check"), flag("json")};
  } else if (n == "tui") {
    cli.command = cmd::Tui{};
  }
  return cli;
}

// Returns only when there is a command to run. Help, version and errors end the process here, so
// callers need no branch for them.
Cli Cli::parse(int argc, const char* const* argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto result = try_parse(args);
  if (auto* cli = std::get_if<Cli>(&result)) return std::move(*cli);
  const auto& exit = std::get<Exit>(result);
  // Each Exit made above fills either `out` or `err`, so one of these two writes has nothing to
  // do.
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

}  // namespace tarrydex
