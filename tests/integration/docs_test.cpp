// The installed completions and manual page, checked against the grammar
// they were generated from and loaded by the real tools.
#include <gtest/gtest.h>

#include "cli_args.hpp"
#include "support/process.hpp"
#include "support/sandbox.hpp"

namespace tarrydex::testing {
namespace {

const std::string kDocs = TARRYDEX_DOCS_DIR;
const std::string kBash = kDocs + "/bash-completion/completions/tarrydex";

std::string complete_bash(const std::string& words, int cword) {
  auto r = run_process({"/bin/bash", "-c",
                        "source '" + kBash + "'; COMP_WORDS=(" + words + "); COMP_CWORD=" +
                            std::to_string(cword) + "; _tarrydex; echo \"${COMPREPLY[*]}\""},
                       current_environment());
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(Completions, BashLoadsAndFollowsTheGrammar) {
  auto loaded = run_process({"/bin/bash", "-c", "source '" + kBash + "'; complete -p tarrydex"}, current_environment());
  EXPECT_EQ(loaded.out, "complete -F _tarrydex tarrydex\n") << loaded.err;

  EXPECT_EQ(complete_bash("tarrydex list --sort ''", 3), "smart priority newest oldest\n");
  EXPECT_EQ(complete_bash("tarrydex list -s n", 3), "newest\n");
  const std::string top = complete_bash("tarrydex ''", 1);
  for (const auto& sub : grammar()) {
    EXPECT_NE(top.find(std::string(sub.name)), std::string::npos) << sub.name;
    const std::string opts = complete_bash("tarrydex " + std::string(sub.name) + " -", 2);
    for (const auto& a : sub.args) {
      if (a.positional()) continue;
      EXPECT_NE(opts.find(std::string(a.long_flag)), std::string::npos) << sub.name << " " << a.long_flag;
    }
  }
}

TEST(Completions, ZshAndFishNameEverySubcommandAndOption) {
  const std::string zsh = Sandbox::read_file(kDocs + "/zsh/site-functions/_tarrydex");
  const std::string fish = Sandbox::read_file(kDocs + "/fish/vendor_completions.d/tarrydex.fish");
  EXPECT_EQ(zsh.rfind("#compdef tarrydex\n", 0), 0u);
  for (const auto& sub : grammar()) {
    EXPECT_NE(zsh.find("'" + std::string(sub.name) + ":"), std::string::npos) << sub.name;
    EXPECT_NE(fish.find("-a " + std::string(sub.name) + " "), std::string::npos) << sub.name;
    for (const auto& a : sub.args) {
      if (a.positional()) continue;
      EXPECT_NE(zsh.find(std::string(a.long_flag)), std::string::npos) << a.long_flag;
      EXPECT_NE(fish.find("-l " + std::string(a.long_flag.substr(2))), std::string::npos) << a.long_flag;
    }
  }
  EXPECT_NE(zsh.find("(smart priority newest oldest)"), std::string::npos);
  EXPECT_NE(fish.find("-a 'smart priority newest oldest'"), std::string::npos);
}

TEST(ManualPage, RendersWithoutWarningsAndDocumentsEverything) {
  const std::string page = kDocs + "/man/man1/tarrydex.1";
  auto groff = run_process({"/usr/bin/groff", "-ww", "-man", "-Tutf8", page}, current_environment());
  EXPECT_EQ(groff.status, 0);
  EXPECT_EQ(groff.err, "");
  auto env = current_environment();
  env["MANPAGER"] = "cat";
  env["MANWIDTH"] = "100";
  auto man = run_process({"/usr/bin/man", "-l", page}, env);
  EXPECT_EQ(man.status, 0) << man.err;
  // man output may carry overstrike for bold; compare on the plain text.
  std::string text;
  for (std::size_t i = 0; i < man.out.size(); ++i) {
    if (i + 1 < man.out.size() && man.out[i + 1] == '\b') {
      ++i;
      continue;
    }
    text += man.out[i];
  }
  for (const auto& sub : grammar()) {
    EXPECT_NE(text.find("tarrydex " + std::string(sub.name)), std::string::npos) << sub.name;
    EXPECT_NE(text.find(std::string(sub.about)), std::string::npos) << sub.about;
    for (const auto& a : sub.args) {
      if (!a.positional()) {
        EXPECT_NE(text.find(std::string(a.long_flag)), std::string::npos) << a.long_flag;
      }
    }
  }
  for (const char* needle : {"TARRYDEX_API_URL", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "NO_COLOR", "CLICOLOR_FORCE",
                             "config.toml", ".token", "cache.db", "latest_version", "EXIT STATUS"}) {
    EXPECT_NE(text.find(needle), std::string::npos) << needle;
  }
}

}  // namespace
}  // namespace tarrydex::testing
