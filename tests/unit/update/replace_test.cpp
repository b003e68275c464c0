// The in-place replacement of the executable file.
#include "update/replace.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

namespace tarrydex::update {
namespace {

namespace fs = std::filesystem;

// A staged file under the directory's update lock, as the installer makes
// one; the lock outlives the file.
struct Staging {
  // Declared first so that it is destroyed last: members go in reverse order of declaration.
  // Swapping the two would give the directory free while the temporary file is still there.
  UpdateLock lock;
  StagedExecutable file;
};

// Takes the lock, then creates the temporary file under it. An error of either step comes back
// unchanged, so tests can compare its message. `faults` is passed straight on; only the
// fault-point test gives one.
Result<Staging> stage(const fs::path& program, FaultPoints* faults = nullptr) {
  auto lock = UpdateLock::acquire(program);
  if (!lock) return std::move(lock).error();
  auto staged = StagedExecutable::create(program, *lock, faults);
  if (!staged) return std::move(staged).error();
  return Staging{std::move(lock).value(), std::move(staged).value()};
}

// The installer's sequence with the content in one piece.
Status replace_executable(const fs::path& program, std::string_view content) {
  // The local holds both lock and staged file, so on every return, early or not, both are
  // destroyed before the caller looks at the directory.
  auto staged = stage(program);
  if (!staged) return std::move(staged).error();
  if (auto written = staged->file.write(content); !written) return written;
  // There is no seal() before this install(). SealedFileRunsBeforeItIsInstalled covers the path
  // where seal() comes first.
  return staged->file.install();
}

// Only the last extension is replaced: in `tarrydex-0.1.10` that is `.10`, which gives
// `tarrydex-0.1.old`. A lone trailing dot counts as an extension too. `tarrydex.old` maps to
// itself, the case ProgramNamedLikeItsBackupSurvives carries through a whole replacement.
TEST(BackupPath, ExtensionBecomesOld) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/bin/tarrydex", "/opt/bin/tarrydex.old"},
      {"/opt/bin/tarrydex.bin", "/opt/bin/tarrydex.old"},
      {"/opt/bin/tarrydex-0.1.10", "/opt/bin/tarrydex-0.1.old"},
      {"/opt/bin/.tarrydex", "/opt/bin/.tarrydex.old"},  // a leading dot is no extension
      {"/opt/bin/.t.x", "/opt/bin/.t.old"},
      {"/opt/bin/tarrydex.", "/opt/bin/tarrydex.old"},
      {"/opt/bin/tarrydex.old", "/opt/bin/tarrydex.old"},
  };
  for (const auto& [program, backup] : cases)
    EXPECT_EQ(backup_path_for(program), fs::path(backup)) << program;
}

TEST(CurrentExecutable, NamesThisProgramFile) {
  auto p = current_executable_path();
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_TRUE(p->is_absolute());
  // On Linux /proc/self/exe is the kernel's link to the file this process runs, so the expected
  // value does not depend on argv[0] or the working directory.
  EXPECT_EQ(*p, fs::canonical(fs::read_symlink("/proc/self/exe")));
}

// Every test gets a fresh directory of its own, which is why names() can be compared with an exact
// set: any stray temporary, backup or lock file makes the comparison fail.
class Replace : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tarrydex-replace-XXXXXX").string();
    // mkdtemp() replaces the X's inside the buffer it is given, so it needs the mutable string,
    // and dir_ is set from it afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps NUL bytes and line ends as they are. A file that cannot be opened reads as
  // an empty string.
  static std::string read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // The default mode 0700 differs from the 0755 expected after an install, so a mode carried over
  // from the old file would be noticed.
  void write(const fs::path& p, const std::string& content, fs::perms mode = fs::perms(0700)) {
    // The unnamed stream is destroyed at the end of this statement, so the content is flushed and
    // the file closed before its mode is set or the test goes on.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
    fs::permissions(p, mode);
  }
  // Lists hidden files, directories and dangling links as well, but does not descend into
  // subdirectories.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
    return out;
  }
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
    // If stat() failed, the zeroed struct gives 0.
    return st.st_mode & 07777;
  }

  fs::path dir_;
};

TEST_F(Replace, NewContentAndModeWithNothingLeftBehind) {
  const auto program = dir_ / "tarrydex";
  write(program, "old program", fs::perms(0600));
  // This lies exactly where the backup of `tarrydex` goes, so the replacement has to cope with an
  // occupied backup path and still leave nothing there.
  write(dir_ / "tarrydex.old", "stale backup from an earlier run");
  // The length is given because the literal holds a NUL: 3 + 1 + 7 = 11 bytes. Without it the
  // string would stop at `new`, and a write that cuts at NUL would pass.
  const std::string content("new\0program", 11);

  ::umask(077);  // the mode is set explicitly, not left to the umask
  auto r = replace_executable(program, content);
  ::umask(022);
  // The umask belongs to the whole process and a failed ASSERT leaves the test, so it is put back
  // before this first check.
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(read(program), content);
  // Under a umask of 077 a file merely created with 0755 would end up as 0700, and one that copied
  // the old program's mode as 0600.
  EXPECT_EQ(mode_of(program), 0755u);
  EXPECT_EQ(names(), std::set<std::string>{"tarrydex"});
}

TEST_F(Replace, ProgramNamedLikeItsBackupSurvives) {
  // backup_path_for() returns this very path, so program and backup are one file. Removing the
  // backup as a last step would delete the program just installed.
  const auto program = dir_ / "tarrydex.old";
  write(program, "old");
  ASSERT_TRUE(replace_executable(program, "new"));
  EXPECT_EQ(read(program), "new");
  EXPECT_EQ(mode_of(program), 0755u);
  EXPECT_EQ(names(), std::set<std::string>{"tarrydex.old"});
}

TEST_F(Replace, RunningProgramKeepsItsOldFile) {
  // An open descriptor stands for the running process: it still reads the old content.
  const auto program = dir_ / "tarrydex";
  write(program, "old program");
  // Opened before the replacement but read after it. Overwriting the file in place would show the
  // new content here; a rename leaves the open descriptor on the old file.
  std::ifstream running(program, std::ios::binary);
  ASSERT_TRUE(replace_executable(program, "new program"));
  std::ostringstream whole;
  whole << running.rdbuf();
  const std::string seen = std::move(whole).str();
  EXPECT_EQ(seen, "old program");
  EXPECT_EQ(read(program), "new program");
}

TEST_F(Replace, BackupFailureChangesNothing) {
  // A directory in the backup's place cannot be replaced by the backup.
  const auto program = dir_ / "tarrydex";
  write(program, "old program");
  // The inner directory makes the obstacle non-empty, so it cannot be cleared by a plain rmdir()
  // either.
  fs::create_directories(dir_ / "tarrydex.old" / "inside");
  auto r = replace_executable(program, "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Failed to back up current binary");
  ASSERT_EQ(r.error().causes().size(), 1u);
  // The system's reason is kept as the single cause. Its number is left open here, since the test
  // is about the message and the unchanged files.
  EXPECT_NE(r.error().causes()[0].find("(os error "), std::string::npos) << r.error().causes()[0];
  EXPECT_EQ(read(program), "old program");
  EXPECT_EQ(names(), (std::set<std::string>{"tarrydex", "tarrydex.old"}));

  // A program that is not there: nothing to back up, nothing created.
  fs::remove_all(dir_ / "tarrydex.old");
  fs::remove(program);
  auto missing = replace_executable(program, "new");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Failed to back up current binary");
  // The temporary file is created before the backup step, so an empty directory shows that both it
  // and the lock file were removed again on failure.
  EXPECT_TRUE(names().empty());
}

TEST_F(Replace, AbandonedStagingLeavesNoTrace) {
  // A release refused after it was partly written: the program and its
  // directory are as they were.
  const auto program = dir_ / "tarrydex";
  write(program, "old program");
  {
    // The block ends the life of `staged` without install(); the checks after it look at what the
    // destructors left.
    auto staged = stage(program);
    ASSERT_TRUE(staged) << staged.error().message();
    ASSERT_TRUE(staged->file.write("half a new progr"));
    ASSERT_TRUE(staged->file.seal());
    // The three are the program, the temporary file and the lock file.
    EXPECT_EQ(names().size(), 3u) << "the temporary file and the lock exist while staging";
  }
  EXPECT_EQ(read(program), "old program");
  EXPECT_EQ(names(), std::set<std::string>{"tarrydex"});
}

TEST_F(Replace, StagingClearsOnlyLeftoverTemporaryFiles) {
  const auto program = dir_ / "tarrydex";
  write(program, "old program");
  write(dir_ / "target", "a file a link points to");
  // The leftover names have six letters or digits after the prefix, the form mkostemp() gives its
  // X's. These two are regular files and are expected to go.
  write(dir_ / ".tarrydex-update-Q7x0aZ", "left by a killed update");
  write(dir_ / ".tarrydex-update-000000", "left by a killed update");
  // The two links and the folder also have six fitting characters after the prefix, so it is their
  // type, not their name, that has to save them.
  fs::create_symlink(dir_ / "target", dir_ / ".tarrydex-update-symlnk");
  fs::create_symlink(dir_ / "nowhere", dir_ / ".tarrydex-update-dangle");
  fs::create_directory(dir_ / ".tarrydex-update-folder");
  const std::set<std::string> kept{"tarrydex",
                                   "target",
                                   ".tarrydex-update-symlnk",
                                   ".tarrydex-update-dangle",
                                   ".tarrydex-update-folder",
                                   ".tarrydex-update-ab.def",   // not a name mkostemp() makes
                                   ".tarrydex-update-abcde",    // five
                                   ".tarrydex-update-abcdefg",  // seven
                                   ".tarrydex-updater-abcdef",
                                   "tarrydex-update-abcdef"};
  for (const auto& name : kept) {
    // symlink_status() looks at the link itself. Plain exists() would call the dangling link
    // missing, and write() would then create `nowhere` through it.
    if (!fs::exists(fs::symlink_status(dir_ / name))) write(dir_ / name, "not a leftover");
  }

  auto staged = stage(program);
  ASSERT_TRUE(staged) << staged.error().message();
  auto after = names();
  // `staged` still holds the lock, so its file is rightly there and is taken out before counting.
  after.erase(std::string(kLockName));
  std::set<std::string> fresh;
  for (const auto& name : after) {
    if (!kept.contains(name)) fresh.insert(name);
  }
  // A leftover that survived would not be in `kept` and would raise the count to two or more.
  ASSERT_EQ(fresh.size(), 1u) << "only this update's own temporary file is new";
  // rfind() with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(fresh.begin()->rfind(".tarrydex-update-", 0), 0u);
  // Until it is sealed the file is private to its owner; seal() brings the 0755 that
  // SealedFileRunsBeforeItIsInstalled checks.
  EXPECT_EQ(mode_of(dir_ / *fresh.begin()), 0600u);
  EXPECT_EQ(read(dir_ / "target"), "a file a link points to");
  EXPECT_TRUE(fs::is_symlink(dir_ / ".tarrydex-update-symlnk"));
}

// The steps the whole-process fault tests arm, reached in the order of the
// replacement: a kill at each one leaves a different state behind.
class RecordingFaults final : public FaultPoints {
 public:
  std::vector<std::string> reached_steps;
  // Stores an owned string for each step, so the record does not depend on how long the caller's
  // view stays valid.
  void reached(std::string_view step) override { reached_steps.emplace_back(step); }
};

TEST_F(Replace, FaultPointsAreReachedInTheOrderOfTheReplacement) {
  const auto program = dir_ / "tarrydex";
  write(program, "old program");
  // Declared before `staged` and so destroyed after it, because the staged file reports steps
  // through this pointer in later calls.
  RecordingFaults faults;
  auto staged = stage(program, &faults);
  ASSERT_TRUE(staged) << staged.error().message();
  ASSERT_TRUE(staged->file.write("new "));
  // Two writes, yet `mid-write` is expected once. `after-fsync` is expected too, although the test
  // never calls seal().
  ASSERT_TRUE(staged->file.write("program"));
  ASSERT_TRUE(staged->file.install());
  EXPECT_EQ(faults.reached_steps,
            (std::vector<std::string>{"after-temp-create", "mid-write", "after-fsync", "after-backup",
                                      "before-rename", "after-rename"}));
  EXPECT_EQ(read(program), "new program");
}

TEST_F(Replace, SealedFileRunsBeforeItIsInstalled) {
  const auto program = dir_ / "tarrydex";
  write(program, "old program");
  auto staged = stage(program);
  ASSERT_TRUE(staged) << staged.error().message();
  ASSERT_TRUE(staged->file.write("#!/bin/sh\necho staged\n"));
  ASSERT_TRUE(staged->file.seal());
  EXPECT_EQ(mode_of(staged->file.staged_path()), 0755u);
  // Closed for writing, so it can be executed (no ETXTBSY) where it lies.
  EXPECT_EQ(std::system(("'" + staged->file.staged_path() + "' >/dev/null").c_str()), 0);
  EXPECT_EQ(read(program), "old program");
  ASSERT_TRUE(staged->file.install());
  EXPECT_EQ(read(program), "#!/bin/sh\necho staged\n");
}

// One update of a directory at a time: the second is turned away at once,
// and the lock file goes with the lock.
TEST_F(Replace, UpdateLockIsExclusiveAndLeavesNothingBehind) {
  const auto program = dir_ / "tarrydex";
  write(program, "old program");
  {
    auto first = UpdateLock::acquire(program);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->path(), dir_ / ".tarrydex-update.lock");
    // Another program of the same directory shares the directory's files.
    auto second = UpdateLock::acquire(dir_ / "tarrydex-other");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "Another update of the program in " + dir_.string() + " is running");
  }
  EXPECT_EQ(names(), std::set<std::string>{"tarrydex"});
  // Succeeds only if the first lock was really released at the end of the block, and the refused
  // attempt left nothing in the way.
  auto again = UpdateLock::acquire(program);
  EXPECT_TRUE(again) << again.error().message();
}

TEST_F(Replace, UpdateLockRefusesWhatIsNotARegularFile) {
  const auto program = dir_ / "tarrydex";
  write(program, "old program");
  const auto lock_path = dir_ / ".tarrydex-update.lock";
  write(dir_ / "target", "a file a link points to");
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* cause;
  };
  const Case cases[] = {
      {"symbolic link", [&] { fs::create_symlink(dir_ / "target", lock_path); },
       "a symbolic link is in its place"},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(lock_path.c_str(), 0600), 0); }, "not a regular file"},
      {"directory", [&] { fs::create_directory(lock_path); }, "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    // remove_all() deletes a link and not its target, and accepts a path that is not there, as in
    // the first round.
    fs::remove_all(lock_path);
    c.make();
    auto lock = UpdateLock::acquire(program);
    ASSERT_FALSE(lock) << c.what;
    EXPECT_EQ(lock.error().message(), "Cannot lock " + lock_path.string() + " for the update") << c.what;
    ASSERT_EQ(lock.error().causes().size(), 1u) << c.what;
    EXPECT_EQ(lock.error().causes()[0], c.cause) << c.what;
    // Checked through symlink_status(), so the object itself must remain: the refusal may not
    // clear away something the updater did not make.
    EXPECT_TRUE(fs::exists(fs::symlink_status(lock_path))) << c.what << ": left in place";
  }
  // An open that followed the link could have truncated or changed this file.
  EXPECT_EQ(read(dir_ / "target"), "a file a link points to");
}

TEST_F(Replace, NoParentDirectory) {
  // A bare name has an empty parent path, so there is no directory to lock or to put a temporary
  // file in.
  auto r = replace_executable("tarrydex", "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "No parent directory");
}

}  // namespace
}  // namespace tarrydex::update
