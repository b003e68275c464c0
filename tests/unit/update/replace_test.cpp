// The in-place replacement of the executable file.
#include "update/replace.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace tarrydex::update {
namespace {

namespace fs = std::filesystem;

// The installer's sequence with the content in one piece.
Status replace_executable(const fs::path& program, std::string_view content) {
  auto staged = StagedExecutable::create(program);
  if (!staged) return std::move(staged).error();
  if (auto written = staged->write(content); !written) return written;
  return staged->install();
}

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
  EXPECT_EQ(*p, fs::canonical(fs::read_symlink("/proc/self/exe")));
}

class Replace : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tarrydex-replace-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  void write(const fs::path& p, const std::string& content, fs::perms mode = fs::perms(0700)) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
    fs::permissions(p, mode);
  }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
    return out;
  }
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  fs::path dir_;
};

TEST_F(Replace, NewContentAndModeWithNothingLeftBehind) {
  const auto program = dir_ / "tarrydex";
  write(program, "old program", fs::perms(0600));
  write(dir_ / "tarrydex.old", "stale backup from an earlier run");
  const std::string content("new\0program", 11);

  ::umask(077);  // the mode is set explicitly, not left to the umask
  auto r = replace_executable(program, content);
  ::umask(022);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(read(program), content);
  EXPECT_EQ(mode_of(program), 0755u);
  EXPECT_EQ(names(), std::set<std::string>{"tarrydex"});
}

TEST_F(Replace, ProgramNamedLikeItsBackupSurvives) {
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
  std::ifstream running(program, std::ios::binary);
  ASSERT_TRUE(replace_executable(program, "new program"));
  std::string seen((std::istreambuf_iterator<char>(running)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seen, "old program");
  EXPECT_EQ(read(program), "new program");
}

TEST_F(Replace, BackupFailureChangesNothing) {
  // A directory in the backup's place cannot be replaced by the backup.
  const auto program = dir_ / "tarrydex";
  write(program, "old program");
  fs::create_directories(dir_ / "tarrydex.old" / "inside");
  auto r = replace_executable(program, "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Failed to back up current binary");
  ASSERT_EQ(r.error().causes().size(), 1u);
  EXPECT_NE(r.error().causes()[0].find("(os error "), std::string::npos) << r.error().causes()[0];
  EXPECT_EQ(read(program), "old program");
  EXPECT_EQ(names(), (std::set<std::string>{"tarrydex", "tarrydex.old"}));

  // A program that is not there: nothing to back up, nothing created.
  fs::remove_all(dir_ / "tarrydex.old");
  fs::remove(program);
  auto missing = replace_executable(program, "new");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Failed to back up current binary");
  EXPECT_TRUE(names().empty());
}

TEST_F(Replace, AbandonedStagingLeavesNoTrace) {
  // A release refused after it was partly written: the program and its
  // directory are as they were.
  const auto program = dir_ / "tarrydex";
  write(program, "old program");
  {
    auto staged = StagedExecutable::create(program);
    ASSERT_TRUE(staged) << staged.error().message();
    ASSERT_TRUE(staged->write("half a new progr"));
    EXPECT_EQ(names().size(), 2u) << "the temporary file exists while staging";
  }
  EXPECT_EQ(read(program), "old program");
  EXPECT_EQ(names(), std::set<std::string>{"tarrydex"});
}

TEST_F(Replace, StagingClearsOnlyLeftoverTemporaryFiles) {
  const auto program = dir_ / "tarrydex";
  write(program, "old program");
  write(dir_ / "target", "a file a link points to");
  write(dir_ / ".tarrydex-update-Q7x0aZ", "left by a killed update");
  write(dir_ / ".tarrydex-update-000000", "left by a killed update");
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
    if (!fs::exists(fs::symlink_status(dir_ / name))) write(dir_ / name, "not a leftover");
  }

  auto staged = StagedExecutable::create(program);
  ASSERT_TRUE(staged) << staged.error().message();
  auto after = names();
  std::set<std::string> fresh;
  for (const auto& name : after) {
    if (!kept.contains(name)) fresh.insert(name);
  }
  ASSERT_EQ(fresh.size(), 1u) << "only this update's own temporary file is new";
  EXPECT_EQ(fresh.begin()->rfind(".tarrydex-update-", 0), 0u);
  EXPECT_EQ(mode_of(dir_ / *fresh.begin()), 0600u);
  EXPECT_EQ(read(dir_ / "target"), "a file a link points to");
  EXPECT_TRUE(fs::is_symlink(dir_ / ".tarrydex-update-symlnk"));
}

// The steps the whole-process fault tests arm, reached in the order of the
// replacement: a kill at each one leaves a different state behind.
class RecordingFaults final : public FaultPoints {
 public:
  std::vector<std::string> reached_steps;
  void reached(std::string_view step) override { reached_steps.emplace_back(step); }
};

TEST_F(Replace, FaultPointsAreReachedInTheOrderOfTheReplacement) {
  const auto program = dir_ / "tarrydex";
  write(program, "old program");
  RecordingFaults faults;
  auto staged = StagedExecutable::create(program, &faults);
  ASSERT_TRUE(staged) << staged.error().message();
  ASSERT_TRUE(staged->write("new "));
  ASSERT_TRUE(staged->write("program"));
  ASSERT_TRUE(staged->install());
  EXPECT_EQ(faults.reached_steps,
            (std::vector<std::string>{"after-temp-create", "mid-write", "after-fsync", "after-backup",
                                      "before-rename", "after-rename"}));
  EXPECT_EQ(read(program), "new program");
}

TEST_F(Replace, NoParentDirectory) {
  auto r = replace_executable("tarrydex", "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "No parent directory");
}

}  // namespace
}  // namespace tarrydex::update
