// The installed completions and manual page, checked against the grammar
// they were generated from and loaded by the real tools.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <span>
#include <utility>

#include "app/cli_args.hpp"
#include "cache/cache.hpp"
#include "support/process.hpp"
#include "support/sandbox.hpp"
#include "tui/keymap.hpp"

namespace tarrydex::testing {
namespace {

// Runs the installed bash, zsh and fish scripts and the manual page through the real tools, and
// compares the results with the grammar and key tables compiled into the test. Most expectations
// are loops over app::grammar() and tui::help_lines, so a new subcommand, flag or key is demanded
// here without an edit. Tests that need no ideas use the plain process environment. Those on the
// IdCompletion fixture first fill a cache in a sandbox, then start the program or a shell with
// env_, which points at that cache and at the binary under test. Expected outputs are mostly
// exact, order and line ends included.
const std::string kDocs = TARRYDEX_DOCS_DIR;
// Taken from the command's own description, so the tests follow a rename.
const std::string kIds(cli::kCompleteIdsCommand.info().name);
// Built from kDocs, so it must stay below it: constants of one file are initialised from top to
// bottom.
const std::string kBash = kDocs + "/bash-completion/completions/tarrydex";

// Does by hand what bash does on a Tab: fills COMP_WORDS and COMP_CWORD, calls the function and
// prints COMPREPLY joined by spaces. The words are pasted into the array as shell source, so ''
// stands for an empty word and quoting is up to the caller. cword counts from 0 with the program's
// name: in "tarrydex list -s n" the n is word 3.
std::string complete_bash(const std::string& words, int cword) {
  auto r =
      run_process({"/bin/bash", "-c",
                   "source '" + kBash + "'; COMP_WORDS=(" + words + "); COMP_CWORD=" + std::to_string(cword) +
                       "; _tarrydex; echo \"${COMPREPLY[*]}\""},
                  current_environment());
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(Completions, BashLoadsAndFollowsTheGrammar) {
  // Bash's complete -p prints the registration it holds, which proves that sourcing the file bound
  // the function to the command's name.
  auto loaded =
      run_process({"/bin/bash", "-c", "source '" + kBash + "'; complete -p tarrydex"}, current_environment());
  EXPECT_EQ(loaded.out, "complete -F _tarrydex tarrydex\n") << loaded.err;

  // An empty word after the option gives all its values in the grammar's order; the next check
  // narrows them by the prefix n and goes through the short flag.
  EXPECT_EQ(complete_bash("tarrydex list --sort ''", 3), "smart priority newest oldest\n");
  EXPECT_EQ(complete_bash("tarrydex list -s n", 3), "newest\n");
  const std::string top = complete_bash("tarrydex ''", 1);
  for (const auto* s : app::grammar()) {
    const cli::CommandInfo& sub = *s;
    EXPECT_NE(top.find(std::string(sub.name)), std::string::npos) << sub.name;
    // A lone dash as word 2 asks for the subcommand's options.
    const std::string opts = complete_bash("tarrydex " + std::string(sub.name) + " -", 2);
    for (const auto& a : sub.args) {
      // A positional argument is typed as a bare word, so it is not expected among the flags.
      if (a.positional()) continue;
      EXPECT_NE(opts.find(std::string(a.long_flag)), std::string::npos) << sub.name << " " << a.long_flag;
    }
  }
}

// For a copied executable or the release archive's: the program prints the
// very scripts the build installs; an unknown shell is a usage error.
TEST(Completions, TheProgramPrintsTheInstalledScripts) {
  const std::pair<const char*, std::string> shells[] = {
      {"bash", kBash},
      {"zsh", kDocs + "/zsh/site-functions/_tarrydex"},
      {"fish", kDocs + "/fish/vendor_completions.d/tarrydex.fish"},
  };
  for (const auto& [shell, file] : shells) {
    auto r = run_process({TARRYDEX_BIN, "completion", shell}, current_environment());
    EXPECT_EQ(r.status, 0) << shell << r.err;
    // Compared byte for byte, but as a plain truth value: EXPECT_EQ would print both whole scripts
    // on a mismatch.
    EXPECT_TRUE(r.out == Sandbox::read_file(file)) << shell;
    EXPECT_EQ(r.err, "");
  }
  auto csh = run_process({TARRYDEX_BIN, "completion", "csh"}, current_environment());
  EXPECT_EQ(csh.status, 2);
  // The refusal goes to standard error alone, so a caller that redirects or evaluates the output
  // gets no text in place of a script.
  EXPECT_EQ(csh.out, "");
  EXPECT_NE(csh.err.find("[possible values: bash, zsh, fish]"), std::string::npos) << csh.err;
}

TEST(Completions, ZshAndFishNameEverySubcommandAndOption) {
  const std::string zsh = Sandbox::read_file(kDocs + "/zsh/site-functions/_tarrydex");
  const std::string fish = Sandbox::read_file(kDocs + "/fish/vendor_completions.d/tarrydex.fish");
  // The zsh completion system reads this tag from the first line of the file; rfind from position
  // 0 matches at the very start or not at all.
  EXPECT_EQ(zsh.rfind("#compdef tarrydex\n", 0), 0u);
  for (const auto* s : app::grammar()) {
    const cli::CommandInfo& sub = *s;
    // The quote and the colon enclose the name, so a name that is only part of a longer one does
    // not pass. The space after the fish name below guards its end in the same way.
    EXPECT_NE(zsh.find("'" + std::string(sub.name) + ":"), std::string::npos) << sub.name;
    EXPECT_NE(fish.find("-a " + std::string(sub.name) + " "), std::string::npos) << sub.name;
    for (const auto& a : sub.args) {
      if (a.positional()) continue;
      EXPECT_NE(zsh.find(std::string(a.long_flag)), std::string::npos) << a.long_flag;
      // Fish's -l takes a long option without its dashes, so the first two characters go:
      // --markdown is looked for as "-l markdown".
      EXPECT_NE(fish.find("-l " + std::string(a.long_flag.substr(2))), std::string::npos) << a.long_flag;
    }
  }
  EXPECT_NE(zsh.find("(smart priority newest oldest)"), std::string::npos);
  EXPECT_NE(fish.find("-a 'smart priority newest oldest'"), std::string::npos);
}

// A cache home holding three ideas: two open (the newer first), one done.
class IdCompletion : public ::testing::Test {
 protected:
  // Cache::open gets the same folder that the program later receives as XDG_CACHE_HOME, so both
  // use one database. The handle is local and gone before a test body starts a process. A failed
  // ASSERT here keeps the test body from running.
  void SetUp() override {
    auto cache = cache::Cache::open(sb_.root() / "cache", [](std::string_view) {});
    ASSERT_TRUE(cache.ok()) << cache.error().report();
    ASSERT_TRUE(cache
                    ->upsert_ideas({idea(kOld, "Plant herbs", "2025-01-01T00:00:00Z", false),
                                    idea(kNew, "Fix: the bike", "2025-02-01T00:00:00Z", false),
                                    idea(kDone, "Call the bank", "2025-03-01T00:00:00Z", true)})
                    .ok());
    env_ = sb_.env;
    env_["XDG_CACHE_HOME"] = (sb_.root() / "cache").string();
    // The binary's own folder comes first, so a completion script that runs tarrydex by name finds
    // the build under test before an installed one.
    env_["PATH"] =
        std::filesystem::path(TARRYDEX_BIN).parent_path().string() + ":" + current_environment()["PATH"];
  }

  // One timestamp serves as creation, update and, for a done idea, completion; without done the
  // completion time stays unset, which is what makes it open. The content differs from the title,
  // so printing the wrong field would show.
  static Idea idea(const std::string& uuid, const std::string& title, const std::string& created, bool done) {
    Idea i;
    i.set_uuid(uuid);
    i.set_content("content of " + title);
    i.set_summary_title(title);
    i.set_created_at(created);
    i.set_updated_at(created);
    if (done) i.set_completed_at(created);
    return i;
  }

  // The first two share the prefix 0f and part at the third character: 0f3 picks kOld alone, 0f
  // picks both, and neither reaches kDone.
  static constexpr const char* kOld = "0f3c9a1b-0000-4000-8000-000000000001";
  static constexpr const char* kNew = "0fab0000-0000-4000-8000-000000000002";
  static constexpr const char* kDone = "7d21e4aa-0000-4000-8000-000000000003";
  // GoogleTest builds a new fixture object for each test, so ideas added to the cache by one test
  // are not seen by another.
  Sandbox sb_;
  Environment env_;
};

TEST_F(IdCompletion, TheHiddenCommandListsOpenIdeasFirstNewestFirst) {
  auto r = run_process({TARRYDEX_BIN, kIds}, env_);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The done idea is the newest of the three (March) and still comes last: being open outranks the
  // date, and the date only orders within each group.
  EXPECT_EQ(r.out,
            std::string(kNew) + "\tFix: the bike\n" + kOld + "\tPlant herbs\n" + kDone + "\tCall the bank\n");

  // No cache: nothing at all, and nothing created.
  auto none_env = env_;
  none_env["XDG_CACHE_HOME"] = (sb_.root() / "nothing").string();
  auto none = run_process({TARRYDEX_BIN, kIds}, none_env);
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out + none.err, "");
  EXPECT_FALSE(std::filesystem::exists(sb_.root() / "nothing"));

  // Something other than a file at the cache's path (here a FIFO, which
  // would block a read-only open for ever) is no cache: a Tab must not hang.
  auto fifo_env = env_;
  const auto fifo_home = sb_.root() / "fifo";
  std::filesystem::create_directories(fifo_home / "tarrydex-cli");
  ASSERT_EQ(::mkfifo((fifo_home / "tarrydex-cli" / "cache.db").c_str(), 0600), 0);
  fifo_env["XDG_CACHE_HOME"] = fifo_home.string();
  // The short limit turns a hang into a failed timed_out check instead of a stalled test run.
  auto fifo = run_process({TARRYDEX_BIN, kIds}, fifo_env, {}, std::chrono::seconds(5));
  EXPECT_FALSE(fifo.timed_out);
  EXPECT_EQ(fifo.status, 0);
  EXPECT_EQ(fifo.out + fifo.err, "");

  // It never reaches the network nor prints the setting's warning.
  auto warned_env = env_;
  // The address is from a range reserved for documentation, so no real service answers there.
  warned_env["TARRYDEX_API_URL"] = "http://192.0.2.1/api";
  auto quiet = run_process({TARRYDEX_BIN, kIds}, warned_env);
  EXPECT_EQ(quiet.err, "");

  // Hidden from the help.
  auto help = run_process({TARRYDEX_BIN, "--help"}, env_);
  // The completion subcommand does not trip this, as it parts from "complete" at the last letter;
  // the word "complete" anywhere else in the help text would.
  EXPECT_EQ(help.out.find("complete"), std::string::npos);
}

// A hostile service's ideas in the cache: bash puts a completion on the
// command line as it stands, so a uuid offered must be a plain word, and a
// title must neither add a line nor reach the terminal as a control.
TEST_F(IdCompletion, HostileIdsAndTitlesAreNeverOffered) {
  {
    // The inner block closes this handle before the program opens the same cache. The ideas join
    // the three from SetUp, which must still be listed.
    auto cache = cache::Cache::open(sb_.root() / "cache", [](std::string_view) {});
    ASSERT_TRUE(cache.ok()) << cache.error().report();
    ASSERT_TRUE(cache
                    ->upsert_ideas({idea("0f;touch${IFS}pwned", "semicolon", "2025-04-01T00:00:00Z", false),
                                    idea("0f$(id)", "substitution", "2025-04-02T00:00:00Z", false),
                                    idea("0f`id`", "backquote", "2025-04-03T00:00:00Z", false),
                                    idea("0f|id", "pipe", "2025-04-04T00:00:00Z", false),
                                    idea("0fab-title",
                                         std::string("one\n0fake\tline \x1b]0;owned\x07 \xc2\x9b") +
                                             "2J \u202Eevil\u2028",
                                         "2025-04-05T00:00:00Z", false)})
                    .ok());
  }
  auto r = run_process({TARRYDEX_BIN, kIds}, env_);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Four uuids hold shell characters and are dropped with their whole line, although they are open
  // and newer than kNew. The fifth uuid is plain, so it stays, with its title made visible:
  // newline and tab become spaces, ESC becomes ^[, BEL ^G, the two-byte C1 control M-^[, and the
  // direction and line separators their code points. Were the newline kept, "0fake" would start a
  // line and read as another uuid.
  EXPECT_EQ(r.out, std::string("0fab-title\tone 0fake line ^[]0;owned^G M-^[2J <U+202E>evil<U+2028>\n") +
                       kNew + "\tFix: the bike\n" + kOld + "\tPlant herbs\n" + kDone + "\tCall the bank\n");
}

TEST_F(IdCompletion, BashCompletesAUuidPrefixFromTheCache) {
  // Like complete_bash, but with env_, because uuids come from running the program against the
  // fixture's cache.
  const auto complete = [&](const std::string& words, int cword) {
    auto r = run_process({"/bin/bash", "-c",
                          "source '" + kBash + "'; COMP_WORDS=(" + words + "); COMP_CWORD=" +
                              std::to_string(cword) + "; _tarrydex; echo \"${COMPREPLY[*]}\""},
                         env_);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  for (const char* sub : {"show", "done", "export"}) {
    EXPECT_EQ(complete(std::string("tarrydex ") + sub + " 0f3", 2), std::string(kOld) + "\n") << sub;
    EXPECT_EQ(complete(std::string("tarrydex ") + sub + " 0f", 2), std::string(kNew) + " " + kOld + "\n")
        << sub;
  }
  // With no prefix the done idea is offered too, after the open ones.
  EXPECT_EQ(complete("tarrydex show ''", 2), std::string(kNew) + " " + kOld + " " + kDone + "\n");
  EXPECT_NE(complete("tarrydex show -", 2).find("--markdown"), std::string::npos);
  // list takes no uuid, so none may appear there.
  EXPECT_EQ(complete("tarrydex list ''", 2).find(kOld), std::string::npos);
}

TEST_F(IdCompletion, ZshAndFishOfferTheUuidsWithTheirTitles) {
  const std::string zsh_file = kDocs + "/zsh/site-functions/_tarrydex";
  const std::string fish_file = kDocs + "/fish/vendor_completions.d/tarrydex.fish";
  // A missing shell skips the whole test, including the checks for the other one.
  for (const char* shell : {"/usr/bin/zsh", "/usr/bin/fish"}) {
    if (!std::filesystem::exists(shell))
      GTEST_SKIP() << shell << " is not installed (scripts/install-deps adds it)";
  }
  // The -n switch parses the file without running it, so syntax errors show apart from faults in
  // behaviour.
  auto zsh_syntax = run_process({"/usr/bin/zsh", "-n", zsh_file}, env_);
  EXPECT_EQ(zsh_syntax.status, 0) << zsh_syntax.err;
  // The completion system's helpers stand in as plain functions; the file's
  // own function does the rest.
  auto zsh = run_process({"/usr/bin/zsh", "-f", "-c",
                          "_arguments() { :; }; _describe() { print -rl -- \"${(@P)${@[-1]}}\"; };"
                          "_call_program() { shift; \"$@\"; };"
                          "source '" +
                              zsh_file + "' >/dev/null 2>&1; _tarrydex_command=tarrydex; _tarrydex_ids"},
                         env_);
  EXPECT_EQ(zsh.out,
            std::string(kNew) + ":Fix: the bike\n" + kOld + ":Plant herbs\n" + kDone + ":Call the bank\n")
      << zsh.err;

  auto fish_syntax = run_process({"/usr/bin/fish", "--no-execute", fish_file}, env_);
  EXPECT_EQ(fish_syntax.status, 0) << fish_syntax.err;
  auto fish = run_process(
      {"/usr/bin/fish", "--no-config", "-c", "source '" + fish_file + "'; complete -C 'tarrydex show 0f'"},
      env_);
  // Sorted by text, 0f3c would precede 0fab; this order shows that the newest-first order of the
  // program survives in fish.
  EXPECT_EQ(fish.out, std::string(kNew) + "\tFix: the bike\n" + kOld + "\tPlant herbs\n") << fish.err;
}

TEST(ManualPage, RendersWithoutWarningsAndDocumentsEverything) {
  const std::string page = kDocs + "/man/man1/tarrydex.1";
  auto groff = run_process({"/usr/bin/groff", "-ww", "-man", "-Tutf8", page}, current_environment());
  EXPECT_EQ(groff.status, 0);
  // groff reports its warnings on standard error and can still exit with 0, so the status alone
  // would not reveal them.
  EXPECT_EQ(groff.err, "");
  auto env = current_environment();
  // cat keeps man from starting an interactive pager, and the fixed width makes line breaks
  // independent of the terminal. The searches below need each phrase unbroken on one line.
  env["MANPAGER"] = "cat";
  env["MANWIDTH"] = "100";
  auto man = run_process({"/usr/bin/man", "-l", page}, env);
  EXPECT_EQ(man.status, 0) << man.err;
  // man output may carry overstrike for bold; compare on the plain text.
  std::string text;
  for (std::size_t i = 0; i < man.out.size(); ++i) {
    // Bold is printed as a character, a backspace and the character again. Dropping the first two
    // leaves one: "N\bNA" becomes "NA". The bound check keeps the last byte from looking past the
    // end.
    if (i + 1 < man.out.size() && man.out[i + 1] == '\b') {
      ++i;
      continue;
    }
    text += man.out[i];
  }
  for (const auto* s : app::grammar()) {
    const cli::CommandInfo& sub = *s;
    EXPECT_NE(text.find("tarrydex " + std::string(sub.name)), std::string::npos) << sub.name;
    EXPECT_NE(text.find(std::string(sub.about)), std::string::npos) << sub.about;
    for (const auto& a : sub.args) {
      if (!a.positional()) {
        EXPECT_NE(text.find(std::string(a.long_flag)), std::string::npos) << a.long_flag;
      }
    }
  }
  for (const char* needle :
       {"TARRYDEX_API_URL", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "NO_COLOR", "CLICOLOR_FORCE", "config.toml",
        ".token", "cache.db", "latest_version", "EXIT STATUS"}) {
    EXPECT_NE(text.find(needle), std::string::npos) << needle;
  }

  // The application's keys, per view, in the order of the page's sections.
  std::size_t at = text.find("APPLICATION KEYS");
  ASSERT_NE(at, std::string::npos);
  for (tui::KeyScope scope : tui::kKeyScopes) {
    const std::string heading(tui::scope_title(scope));
    // The search goes on from the last match and never back, so a section out of order is not
    // found.
    at = text.find(heading, at);
    ASSERT_NE(at, std::string::npos) << heading;
    // Each key stands between the entry before it and its own words.
    for (const tui::HelpLine& line : tui::help_lines(scope)) {
      const std::size_t action = text.find(std::string(line.text), at);
      ASSERT_NE(action, std::string::npos) << heading << ": " << line.text;
      // Searches backwards from the entry's words for the nearest key label. It must not lie
      // before at, the heading or the previous entry's words, or it would belong to an earlier
      // entry. npos is the largest value and would pass that comparison, hence its own check.
      const std::size_t key = text.rfind(tui::keys_label(line), action);
      EXPECT_TRUE(key != std::string::npos && key >= at) << heading << ": " << tui::keys_label(line);
      at = action;
    }
  }
  // Spelled out here because the loop above takes its labels from the key tables and would follow
  // any change in them.
  for (const char* added : {"PgDn, PgUp", "g, Home", "G, End", "Home, End", "show the keys of the view"}) {
    EXPECT_NE(text.find(added), std::string::npos) << added;
  }
}

}  // namespace
}  // namespace tarrydex::testing
