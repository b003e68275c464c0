#include "app/cli_args.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>

namespace tarrydex::app {
namespace {

// The list is taken by value, so the insertion leaves the caller's copy alone: {"list"} reaches
// try_parse as {"/usr/bin/tarrydex", "list"}.
std::variant<Cli, Cli::Exit> parse(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/tarrydex");
  return Cli::try_parse(args);
}

// An unexpected exit is a non-fatal failure and yields a default Cli, so the calling test runs on.
// A std::get for options that this default does not hold then throws std::bad_variant_access.
Cli parse_ok(std::vector<std::string> args) {
  auto r = parse(args);
  if (auto* exit = std::get_if<Cli::Exit>(&r)) {
    ADD_FAILURE() << "unexpected exit " << exit->status << ": " << exit->err;
    return {};
  }
  return std::get<Cli>(r);
}

// The mirror of parse_ok: the Exit is copied out of the local variant, and a line that parsed
// gives a default Exit once the failure is recorded.
Cli::Exit parse_exit(std::vector<std::string> args) {
  auto r = parse(args);
  if (auto* exit = std::get_if<Cli::Exit>(&r)) return *exit;
  ADD_FAILURE() << "parse succeeded";
  return {};
}

// The application runs for the empty command line and for `tui`, each as
// the registry's own command rather than as a missing one.
TEST(Grammar, NoCommandAndTui) {
  EXPECT_TRUE(std::holds_alternative<TuiOptions>(parse_ok({}).command));
  EXPECT_TRUE(std::holds_alternative<TuiOptions>(parse_ok({"tui"}).command));
}

// A value each kind of option accepts.
std::string some_value(const cli::ArgInfo& a) {
  if (!a.possible_values.empty()) return std::string(a.possible_values.back());
  if (a.kind == cli::ArgKind::Date) return "2026-01-31";
  return a.kind == cli::ArgKind::Count ? "7" : "0f3c";
}

// No command line falls through to the application: one that names a
// command, with or without its options, always comes back as that
// command, the hidden one too.
TEST(Grammar, EveryCommandParsesToItself) {
  std::set<std::string_view> names;
  // The index picks the registry entry and is also the variant index expected at the end, so the
  // registry and the alternatives of command must keep the same order.
  for (std::size_t i = 0; i < Registry::kSize; ++i) {
    const cli::CommandInfo& info = *Registry::infos()[i];
    // insert returns false in `second` when the name is already in the set.
    EXPECT_TRUE(names.insert(info.name).second) << "two commands named " << info.name;
    std::vector<std::string> bare{std::string(info.name)};
    // Copied while bare holds only the name; positionals are then added to each list separately.
    // For `show`, bare becomes `show 0f3c`, and full also gets flags such as `--markdown`.
    std::vector<std::string> full = bare;
    for (const auto& a : info.args) {
      if (a.positional()) bare.emplace_back(some_value(a));
      // Conflicting options on one line are a usage error, as with `--all` and `--limit`. The
      // check follows the line for bare, so a required positional is never dropped there.
      if (!a.excludes.empty()) continue;  // it may not join the rest
      full.emplace_back(a.positional() ? some_value(a) : std::string(a.long_flag));
      if (!a.positional() && a.takes_value()) full.emplace_back(some_value(a));
    }
    for (const auto& args : {bare, full}) {
      // If the line is refused, parse_ok has already recorded it, so the test fails even where the
      // default Cli's index happens to equal i.
      EXPECT_EQ(parse_ok(args).command.index(), i) << fmt::format("{}", fmt::join(args, " "));
    }
  }
}

TEST(Grammar, ListDefaultsAndOptions) {
  // These defaults are also printed by `list --help`, which VersionAndHelp checks, so the two
  // change together.
  auto def = std::get<cli::ListOptions>(parse_ok({"list"}).command);
  EXPECT_EQ(def.limit, 20u);
  EXPECT_EQ(def.sort, domain::SortOrder::Smart);
  EXPECT_FALSE(def.json);
  EXPECT_FALSE(def.hide_done);

  auto all = std::get<cli::ListOptions>(
      parse_ok({"list", "-l", "5", "-s", "newest", "--hide-done", "--json"}).command);
  EXPECT_EQ(all.limit, 5u);
  EXPECT_EQ(all.sort, domain::SortOrder::Newest);
  EXPECT_TRUE(all.json);
  EXPECT_TRUE(all.hide_done);

  // The value may be joined with `=`, glued to the short flag or given as the next word. Zero
  // comes through as 0 and is not replaced by the default 20.
  EXPECT_EQ(std::get<cli::ListOptions>(parse_ok({"list", "--limit=5"}).command).limit, 5u);
  EXPECT_EQ(std::get<cli::ListOptions>(parse_ok({"list", "-l5"}).command).limit, 5u);
  EXPECT_EQ(std::get<cli::ListOptions>(parse_ok({"list", "--limit", "0"}).command).limit, 0u);
  EXPECT_EQ(std::get<cli::ListOptions>(parse_ok({"list", "--sort=oldest"}).command).sort,
            domain::SortOrder::Oldest);
  EXPECT_EQ(std::get<cli::ListOptions>(parse_ok({"list", "-s", "priority"}).command).sort,
            domain::SortOrder::Priority);
}

TEST(Grammar, PositionalsAndFlags) {
  auto show = std::get<cli::ShowOptions>(parse_ok({"show", "abc123", "--markdown", "--json"}).command);
  EXPECT_EQ(show.uuid, "abc123");
  EXPECT_TRUE(show.markdown);
  EXPECT_TRUE(show.json);

  auto search = std::get<cli::SearchOptions>(parse_ok({"search", "two words", "-l", "3"}).command);
  EXPECT_EQ(search.query, "two words");
  EXPECT_EQ(search.limit, 3u);

  auto exp = std::get<cli::ExportOptions>(parse_ok({"export", "abc"}).command);
  EXPECT_FALSE(exp.output.has_value());
  EXPECT_TRUE(std::get<cli::ListOptions>(parse_ok({"list", "--all"}).command).all);
  EXPECT_TRUE(std::get<cli::SearchOptions>(parse_ok({"search", "q", "--all", "--json"}).command).all);
  EXPECT_EQ(std::get<cli::ExportOptions>(parse_ok({"export", "abc", "-o", "-"}).command).output, "-");
  EXPECT_EQ(std::get<cli::ExportOptions>(parse_ok({"export", "abc", "-o", "notes/x.md"}).command).output,
            "notes/x.md");
  EXPECT_EQ(std::get<cli::ExportOptions>(parse_ok({"export", "abc", "--output=notes/x.md"}).command).output,
            "notes/x.md");

  auto done = std::get<cli::DoneOptions>(parse_ok({"done", "abc", "--json"}).command);
  EXPECT_EQ(done.uuids, std::vector<std::string>{"abc"});
  EXPECT_TRUE(done.json);
  EXPECT_FALSE(done.state);
  // Several ids, in order, before, between or after the options.
  auto several =
      std::get<cli::DoneOptions>(parse_ok({"done", "abc", "--state", "done", "d0d0", "7d21"}).command);
  EXPECT_EQ(several.uuids, (std::vector<std::string>{"abc", "d0d0", "7d21"}));
  EXPECT_EQ(several.state, domain::IdeaFilter::State::Done);
  EXPECT_EQ(std::get<cli::DoneOptions>(parse_ok({"done", "abc", "d0d0", "--json"}).command).uuids,
            (std::vector<std::string>{"abc", "d0d0"}));
  auto update = std::get<cli::UpdateOptions>(parse_ok({"update", "--check"}).command);
  EXPECT_TRUE(update.check);
  EXPECT_FALSE(update.json);
  EXPECT_TRUE(std::holds_alternative<cli::LoginOptions>(parse_ok({"login"}).command));
  EXPECT_TRUE(std::holds_alternative<cli::LogoutOptions>(parse_ok({"logout"}).command));
}

TEST(Grammar, UsageErrorsExitTwo) {
  const std::vector<std::vector<std::string>> bad = {
      {"list", "--sort", "Smart"},
      {"list", "--sort", "size"},
      {"list", "--limit", "-1"},
      {"list", "--limit", "ten"},
      {"show"},
      {"show", "a", "b"},
      {"frobnicate"},
      {"list", "--bogus"},
      {"list", "-j"},
      {"list", "--limit", "99999999999999999999999"},
      {"help", "nope"},
      {"list", "--due-before", "2025-02-30"},
      {"list", "--since", "2025-1-5"},
      {"search", "x", "--since", "yesterday"},
      {"list", "--priority", "high,urgent"},
      {"list", "--priority", ""},
      {"list", "--state", "closed"},
      {"list", "--tsv", "--json"},
  };
  for (const auto& args : bad) {
    auto exit = parse_exit(args);
    EXPECT_EQ(exit.status, 2) << args.front();
    EXPECT_TRUE(exit.out.empty());
    EXPECT_EQ(exit.err.rfind("error: ", 0), 0u) << exit.err;
    EXPECT_NE(exit.err.find("Usage: tarrydex"), std::string::npos) << exit.err;
    EXPECT_NE(exit.err.find("--help"), std::string::npos) << exit.err;
  }
  auto sort = parse_exit({"list", "--sort", "Smart"});
  EXPECT_NE(sort.err.find("smart, priority, newest, oldest"), std::string::npos) << sort.err;
  EXPECT_NE(parse_exit({"show"}).err.find("UUID"), std::string::npos);
  EXPECT_NE(parse_exit({"show", "a", "b"}).err.find("'b'"), std::string::npos);
  // Several words are one query, as if quoted.
  EXPECT_EQ(std::get<cli::SearchOptions>(parse_ok({"search", "street", "tool", "--json"}).command).query,
            "street tool");
  // A mistyped command: the usual usage error, the nearest command, nothing run.
  struct Near {
    const char* typed;
    const char* suggested;  // empty: none
  };
  const Near near[] = {{"lst", "list"},  {"serach", "search"}, {"stauts", "status"}, {"upadte", "update"},
                       {"hlep", "help"}, {"xyz", ""},          {"logn", "login"},    {"exprot", "export"}};
  for (const Near& n : near) {
    auto exit = parse_exit({n.typed});
    EXPECT_EQ(exit.status, 2) << n.typed;
    const std::string tip = fmt::format("Did you mean `{}`?\n", n.suggested);
    EXPECT_EQ(exit.err.find(tip) != std::string::npos, *n.suggested != '\0') << exit.err;
    EXPECT_EQ(exit.err.rfind(fmt::format("error: unexpected argument '{}' found\n", n.typed), 0), 0u)
        << exit.err;
  }
  EXPECT_NE(parse_exit({"help", "lst"}).err.find("Did you mean `list`?"), std::string::npos);
  EXPECT_NE(parse_exit({"list", "--due-before", "2025-02-30"}).err.find("expected a date, YYYY-MM-DD"),
            std::string::npos);
  EXPECT_NE(
      parse_exit({"list", "--priority", "high,urgent"})
          .err.find("invalid value 'urgent' in 'high,urgent' [possible values: high, medium, low, none"),
      std::string::npos);
  EXPECT_NE(parse_exit({"list", "--tsv", "--json"}).err.find("cannot be used with"), std::string::npos);
}

// A flag takes no value: `--json=false` must not turn JSON on. A missing
// required argument does not hide an unknown option, and an empty sort
// order lists the ones there are.
TEST(Grammar, UsageErrorsNameWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string usage;
  };
  const std::string kList = "Usage: tarrydex list [OPTIONS]";
  // The usage line is that of the command named, or the general one when there is none, as for
  // `--version=2`. The conflict message names `--all` first whichever of the two options was typed
  // first.
  const Case cases[] = {
      {{"list", "--hide-done=false"},
       "unexpected value 'false' for '--hide-done' found; no more were expected",
       kList},
      {{"list", "--json=false"}, "unexpected value 'false' for '--json' found; no more were expected", kList},
      {{"list", "-l", "5", "--json=true"},
       "unexpected value 'true' for '--json' found; no more were expected",
       kList},
      {{"list", "--json="}, "unexpected value '' for '--json' found; no more were expected", kList},
      {{"update", "--check=yes"},
       "unexpected value 'yes' for '--check' found; no more were expected",
       "Usage: tarrydex update [OPTIONS]"},
      {{"show", "abc", "--markdown=no"},
       "unexpected value 'no' for '--markdown' found; no more were expected",
       "Usage: tarrydex show [OPTIONS] <UUID>"},
      {{"login", "--with-token=abc"},
       "unexpected value 'abc' for '--with-token' found; no more were expected",
       "Usage: tarrydex login [OPTIONS]"},
      {{"list", "--help=me"}, "unexpected value 'me' for '--help' found; no more were expected", kList},
      {{"--version=2"},
       "unexpected value '2' for '--version' found; no more were expected",
       "Usage: tarrydex [COMMAND]"},
      {{"show", "-x"}, "unexpected argument '-x' found", "Usage: tarrydex show [OPTIONS] <UUID>"},
      {{"search", "--bogus"},
       "unexpected argument '--bogus' found",
       "Usage: tarrydex search [OPTIONS] <QUERY>"},
      {{"list", "--sort="},
       "--sort: invalid value '' [possible values: smart, priority, newest, oldest]",
       kList},
      {{"list", "--limit="}, "--limit: invalid value '': expected an unsigned integer", kList},
      {{"list", "--all", "-l", "5"}, "the argument '--all' cannot be used with '--limit <LIMIT>'", kList},
      {{"search", "q", "--limit=5", "--all"},
       "the argument '--all' cannot be used with '--limit <LIMIT>'",
       "Usage: tarrydex search [OPTIONS] <QUERY>"},
      {{"list", "--all=yes"}, "unexpected value 'yes' for '--all' found; no more were expected", kList},
  };
  for (const Case& c : cases) {
    const Cli::Exit exit = parse_exit(c.args);
    EXPECT_EQ(exit.status, 2) << c.message;
    EXPECT_EQ(exit.out, "");
    // The whole text is compared, so anything extra fails as well: the error, a blank line, the
    // usage, a blank line and the hint.
    EXPECT_EQ(exit.err,
              "error: " + c.message + "\n\n" + c.usage + "\n\nFor more information, try '--help'.\n");
  }
  // What only looks like a flag with a value is left alone: the value of an
  // option, and anything after `--`.
  EXPECT_EQ(std::get<cli::SearchOptions>(parse_ok({"search", "--", "--json=x"}).command).query, "--json=x");
  // The word after `-o` or `--output` is its value even when it starts with dashes.
  EXPECT_EQ(std::get<cli::ExportOptions>(parse_ok({"export", "abc", "-o", "--json=x"}).command).output,
            "--json=x");
  EXPECT_EQ(std::get<cli::ExportOptions>(parse_ok({"export", "abc", "--output", "--check=1"}).command).output,
            "--check=1");
}

TEST(Grammar, InvalidUtf8IsUsageError) {
  // The byte E9 opens a three-byte UTF-8 sequence, and here the string ends right after it.
  auto exit = parse_exit({"search", "caf\xe9"});
  EXPECT_EQ(exit.status, 2);
  EXPECT_NE(exit.err.find("UTF-8"), std::string::npos);
}

TEST(Grammar, VersionAndHelp) {
  // Version and help also come back as an Exit, but with status 0 and their text in out.
  auto v = parse_exit({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "tarrydex 0.1.10\n");
  EXPECT_EQ(parse_exit({"-V"}).out, "tarrydex 0.1.10\n");

  auto top = parse_exit({"--help"});
  EXPECT_EQ(top.status, 0);
  // Each search starts at the previous match, so the help must list the commands in the order of
  // grammar().
  std::size_t pos = 0;
  for (const auto* sub : grammar()) {
    auto at = top.out.find(std::string(sub->name) + " ", pos);
    // Stops the test here, since a failed search would leave no valid position for the ones that
    // follow.
    ASSERT_NE(at, std::string::npos) << sub->name;
    EXPECT_NE(top.out.find(std::string(sub->about), at), std::string::npos) << sub->about;
    pos = at;
  }
  EXPECT_EQ(parse_exit({"help"}).out, top.out);

  auto list = parse_exit({"list", "--help"});
  EXPECT_EQ(list.status, 0);
  for (const char* needle : {"<LIMIT>", "<SORT>", "[default: 20]", "[default: smart]",
                             "smart, priority, newest, oldest", "Hide completed ideas"}) {
    EXPECT_NE(list.out.find(needle), std::string::npos) << needle;
  }
  EXPECT_EQ(parse_exit({"help", "list"}).out, list.out);
  auto exp = parse_exit({"export", "-h"});
  EXPECT_NE(exp.out.find("Output file path (defaults to {title}.md)"), std::string::npos);
  EXPECT_NE(exp.out.find("<UUID>"), std::string::npos);
  // The application's help ends with where its keys are, after the options.
  auto tui = parse_exit({"tui", "--help"});
  EXPECT_EQ(tui.status, 0);
  const auto options = tui.out.find("  -h, --help  Print help\n");
  const auto keys = tui.out.find("? shows the keys");
  ASSERT_NE(options, std::string::npos) << tui.out;
  // npos is the largest size_t, so a missing keys line would pass the comparison below; this check
  // is what catches it.
  EXPECT_NE(keys, std::string::npos) << tui.out;
  EXPECT_GT(keys, options);
  EXPECT_EQ(list.out.find("? shows the keys"), std::string::npos);
}

// The parser's edges: a short option takes its value after "=" as a long
// one does; the error names the first unexpected argument as typed; help's
// own help is a page, not an error; a help flag before the command's name
// asks for the top page.
TEST(Grammar, EdgesOfTheGrammar) {
  EXPECT_EQ(std::get<cli::ExportOptions>(parse_ok({"export", "U", "-o=notes.md"}).command).output,
            "notes.md");
  EXPECT_EQ(std::get<cli::ListOptions>(parse_ok({"list", "-l=5"}).command).limit, 5u);
  EXPECT_EQ(std::get<cli::ListOptions>(parse_ok({"list", "-s=newest"}).command).sort,
            domain::SortOrder::Newest);
  EXPECT_EQ(std::get<cli::SearchOptions>(parse_ok({"search", "q", "-l=3"}).command).limit, 3u);
  // After "--" it is a value like any other.
  EXPECT_EQ(std::get<cli::SearchOptions>(parse_ok({"search", "--", "-l=3"}).command).query, "-l=3");

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string first_line;  // of standard output for status 0, else of standard error
  };
  const Case cases[] = {
      {{"list", "-l="}, 2, "error: --limit: invalid value '': expected an unsigned integer"},
      {{"export", "a", "b", "c"}, 2, "error: unexpected argument 'b' found"},
      {{"expor", "17fc"}, 2, "error: unexpected argument 'expor' found"},
      {{"list", "x", "y"}, 2, "error: unexpected argument 'x' found"},
      {{"help", "--help"}, 0, std::string(kHelpAbout)},
      {{"help", "-h"}, 0, std::string(kHelpAbout)},
      {{"-h", "list"}, 0, std::string(kAbout)},
      {{"--help", "list"}, 0, std::string(kAbout)},
      {{"list", "-h"}, 0, "List your ideas"},
  };
  for (const Case& c : cases) {
    const std::string shown = fmt::format("{}", fmt::join(c.args, " "));
    auto exit = parse_exit(c.args);
    EXPECT_EQ(exit.status, c.status) << shown;
    const std::string& text = c.status == 0 ? exit.out : exit.err;
    EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line) << shown;
  }
  EXPECT_NE(parse_exit({"help", "--help"}).out.find("Usage: tarrydex help [COMMAND]"), std::string::npos);
}

}  // namespace
}  // namespace tarrydex::app
