// Running another program for the updater: bounded in time and output, in
// an environment given whole, and the trial run of a staged executable.
#include "update/trial_run.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "update/run_program.hpp"

namespace tarrydex::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TrialRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tarrydex-trial-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An executable shell script with this body.
  std::string script(const std::string& name, const std::string& body, fs::perms mode = fs::perms(0755)) {
    const fs::path p = dir_ / name;
    // The stream is closed at the end of the statement. A script still open for writing could not
    // be executed. Using the same name again truncates the earlier script.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, mode);
    return p.string();
  }
  // A file that cannot be opened gives an empty string; the time limit test relies on this for the
  // /proc entry of a process that is gone.
  static std::string slurp(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  fs::path dir_;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(TrialRun, RunsWithTheEnvironmentGivenAndNothingOnInput) {
  // `cat` ends at once on /dev/null; a shell reports what it was given.
  auto r = run_program("/bin/sh", {"given-name", "-c", "cat; echo \"$0[$A][$HOME]\"; echo oops >&2; exit 7"},
                       {"A=given"}, 10s);
  ASSERT_TRUE(r) << r.error().message();
  // With `sh -c` and no further operands `$0` is argv[0], so the first list element is the name
  // the program sees. The empty brackets show that HOME was not inherited from the test process.
  EXPECT_EQ(r->out, "given-name[given][]\n");
  EXPECT_EQ(r->err, "oops\n");
  // A non-zero exit is part of the result and not an error: `r` itself holds a value.
  EXPECT_EQ(r->exit_status, 7);
  EXPECT_FALSE(r->timed_out);

  auto signalled = run_program("/bin/sh", {"sh", "-c", "kill -SEGV $$"}, {}, 10s);
  ASSERT_TRUE(signalled);
  // A program ended by a signal has no exit status at all, so callers must look at both fields.
  EXPECT_FALSE(signalled->exit_status);
  EXPECT_EQ(signalled->signal, SIGSEGV);

  auto missing = run_program((dir_ / "nothing-here").string(), {"nothing-here"}, {}, 10s);
  // Failing to start is an error with the system's reason, unlike a shell, which would turn it
  // into exit status 127.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
}

TEST_F(TrialRun, OutputIsCutAtTheBoundAndTheRestDrained) {
  // 1 MiB on each stream: the child must not block on a full pipe.
  auto r = run_program("/bin/sh", {"sh", "-c", "head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2"},
                       {}, 10s, 1000);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->exit_status, 0);
  // The bound counts for each stream separately. The child fills stdout completely before it
  // touches stderr, so the reader has to go on emptying a stream it no longer keeps.
  EXPECT_EQ(r->out.size(), 1000u);
  EXPECT_EQ(r->err.size(), 1000u);
  EXPECT_TRUE(r->out_cut);
  EXPECT_TRUE(r->err_cut);
}

// A program that hangs, and a child of it that would hang on holding the
// output open: both are gone when the limit ends the run.
TEST_F(TrialRun, TimeLimitEndsTheProgramAndWhatItStarted) {
  // The script writes the background child's pid first, then its own, so both can be looked up
  // after the run.
  const fs::path pids = dir_ / "pids";
  const auto start = std::chrono::steady_clock::now();
  auto r = run_program(
      "/bin/sh",
      {"sh", "-c", "sleep 60 & echo $! > " + pids.string() + "; echo $$ >> " + pids.string() + "; sleep 60"},
      {}, 1500ms);
  const double seconds = seconds_since(start);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->timed_out);
  EXPECT_FALSE(r->exit_status);
  // Slightly under the 1.5 s limit to allow for timing, while the upper bound stays far below the
  // 60 s sleeps: a run that waited for either would fail.
  EXPECT_GE(seconds, 1.4);
  EXPECT_LT(seconds, 10.0);
  std::istringstream in(slurp(pids));
  int count = 0;
  for (pid_t pid = 0; in >> pid; ++count) {
    // Ended (a kill takes effect when the process next runs): gone, or a
    // zombie its adopter has not reaped yet.
    std::string stat;
    // Allows up to 100 rounds of 20 ms, about 2 s for each process, and stops as soon as it has
    // ended.
    for (int i = 0; i < 100; ++i) {
      stat = slurp("/proc/" + std::to_string(pid) + "/stat");
      // The line reads `pid (name) state ...`, so the state letter stands two places after `) `.
      // In `123 (sleep) Z 1` the match is at 10 and the `Z` at 12.
      const auto state = stat.find(") ");
      if (stat.empty() || (state != std::string::npos && stat.at(state + 2) == 'Z')) break;
      std::this_thread::sleep_for(20ms);
    }
    const auto state = stat.find(") ");
    EXPECT_TRUE(stat.empty() || (state != std::string::npos && stat.at(state + 2) == 'Z'))
        << "process " << pid << " outlived the run: " << stat;
  }
  // Without this count the loop would pass on an empty pid file and prove nothing.
  EXPECT_EQ(count, 2);
}

TEST_F(TrialRun, AcceptsOnlyAProgramThatSaysItIsTheOfferedVersion) {
  const Version offered = *parse_version("0.2.0");
  struct Case {
    const char* what;
    std::string body;
    // The text as the server offered it, kept apart from the parsed version: `v0.2.0` must be
    // accepted although the program prints no `v`.
    const char* offered_text;
    const char* reason;  // nullptr: accepted
  };
  // The printed text must match exactly, apart from one optional line end. For a second line the
  // message quotes just the first, so both sides look alike. Control bytes are shown in caret
  // form, ESC as `^[` and BEL as `^G`. The last case succeeds only when the sole argument is
  // `--version`; otherwise its `[` test leaves status 1.
  const Case cases[] = {
      {"the offered version", "echo 'tarrydex 0.2.0'", "0.2.0", nullptr},
      {"no line end", "printf 'tarrydex 0.2.0'", "0.2.0", nullptr},
      {"offered with a leading v", "echo 'tarrydex 0.2.0'", "v0.2.0", nullptr},
      {"another version", "echo 'tarrydex 0.3.0'", "0.2.0",
       "`--version` printed `tarrydex 0.3.0`, not `tarrydex 0.2.0`"},
      {"its pre-release", "echo 'tarrydex 0.2.0-rc1'", "0.2.0",
       "`--version` printed `tarrydex 0.2.0-rc1`, not `tarrydex 0.2.0`"},
      {"another program", "echo 'curl 0.2.0'", "0.2.0",
       "`--version` printed `curl 0.2.0`, not `tarrydex 0.2.0`"},
      {"a second line", "echo 'tarrydex 0.2.0'; echo more", "0.2.0",
       "`--version` printed `tarrydex 0.2.0`, not `tarrydex 0.2.0`"},
      {"nothing", "true", "0.2.0", "`--version` printed nothing, not `tarrydex 0.2.0`"},
      {"status 1", "echo 'tarrydex 0.2.0'; exit 1", "0.2.0", "`--version` ended with status 1"},
      {"status 127 with a reason",
       "echo 'error while loading shared libraries: libx.so.9: cannot open shared object file' >&2; exit 127",
       "0.2.0",
       "`--version` ended with status 127: error while loading shared libraries: libx.so.9: cannot open "
       "shared "
       "object file"},
      {"a crash", "kill -SEGV $$", "0.2.0", "`--version` was ended by signal 11 (Segmentation fault)"},
      {"a hang", "exec sleep 60", "0.2.0", "`--version` did not finish within 1500 ms"},
      {"controls in what it printed", "printf 'tarrydex \\033]0;x\\007\\n'", "0.2.0",
       "`--version` printed `tarrydex ^[]0;x^G`, not `tarrydex 0.2.0`"},
      {"its arguments", "[ \"$*\" = --version ] && echo 'tarrydex 0.2.0'", "0.2.0", nullptr},
  };
  for (const auto& c : cases) {
    const std::string path = script("staged", c.body);
    auto r = try_staged_executable(path, offered, c.offered_text, 1500ms);
    if (c.reason == nullptr) {
      EXPECT_TRUE(r) << c.what << ": " << r.error().message();
    } else {
      // Each refusal carries the same opening words, followed by the reason of the case.
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().message(), std::string("the downloaded program does not run here: ") + c.reason)
          << c.what;
    }
  }

  auto not_executable = try_staged_executable(script("plain", "echo 'tarrydex 0.2.0'", fs::perms(0644)),
                                              offered, "0.2.0", 1500ms);
  // No execute bit is set for anyone, so starting the script fails with EACCES even for root.
  ASSERT_FALSE(not_executable);
  EXPECT_EQ(
      not_executable.error().message(),
      "the downloaded program does not run here: it cannot be started: Permission denied (os error 13)");
}

}  // namespace
}  // namespace tarrydex::update
