// `export` in-process: the default file name, the chosen path, the file's
// bytes, what may sit at the path, and the cache behind a failure (without
// a notice).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "cli/ideas_format.hpp"
#include "core/fd.hpp"
#include "core/text.hpp"
#include "domain/markdown.hpp"
#include "unit/cli/command_fixture.hpp"

namespace tarrydex::cli::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

TEST(ExportCommand, WritesTheDocumentUnderItsDefaultName) {
  struct Case {
    std::string uuid;
    std::string file;
  };
  const Case cases[] = {
      {kGarden, "garden-sensor--mk-ii.md"},  // each replaced character its own dash
      {kBank, "idea.md"},                    // no title
      {kCafe, "café-ideen.md"},
      {kEscape, "esc--0-pwned--title--2j--x.md"},
  };
  // The file is the document byte for byte, even when the command talks to
  // a terminal.
  ServiceContext t({.out_is_terminal = true});
  ScopedCwd cwd(t.root() / "work");
  for (const Case& c : cases) {
    t.clear_output();
    ASSERT_TRUE(run_export({.uuid = c.uuid.substr(0, 8), .output = std::nullopt}, t.ctx())) << c.uuid;
    EXPECT_EQ(t.out_text(), "✓ Exported to " + c.file + "\n");
    EXPECT_EQ(t.err_text(), "");
    EXPECT_EQ(read_file(t.root() / "work" / c.file), domain::idea_to_markdown(fixture_idea(c.uuid)));
  }
}

TEST(ExportCommand, WritesWhereItIsToldOrFailsWithTheSystemsMessage) {
  ServiceContext t({.colors = true});
  const std::filesystem::path target = t.root() / "notes" / "x.md";
  std::filesystem::create_directories(target.parent_path());
  {
    std::FILE* f = std::fopen(target.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("old content that is much longer than the document that replaces it, surely", f);
    std::fclose(f);
  }
  Idea bank = fixture_idea(kBank);
  ASSERT_TRUE(run_export({.uuid = kBank, .output = target.string()}, t.ctx()));
  EXPECT_EQ(read_file(target), domain::idea_to_markdown(bank));
  EXPECT_EQ(t.out_text(), "\x1b[32m\x1b[1m✓\x1b[0m Exported to " + target.string() + "\n");

  t.clear_output();
  auto missing = run_export({.uuid = kBank, .output = (t.root() / "nowhere" / "x.md").string()}, t.ctx());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().report(), "Error: No such file or directory (os error 2)\n");
  EXPECT_FALSE(std::filesystem::exists(t.root() / "nowhere"));
  EXPECT_EQ(t.out_text(), "");
}

// `-o -` is standard output: the document alone there, byte for byte for a
// pipe and harmless on a terminal, no file made, online and offline alike.
TEST(ExportCommand, DashWritesTheDocumentToStandardOutput) {
  for (bool terminal : {false, true}) {
    for (bool offline : {false, true}) {
      ServiceContext t({.out_is_terminal = terminal, .colors = terminal});
      ScopedCwd cwd(t.root() / "work");
      if (offline) {
        t.fill_cache();
        t.offline();
        t.clear_output();
      }
      ASSERT_TRUE(run_export({.uuid = kEscape, .output = "-"}, t.ctx()));
      const std::string document = domain::idea_to_markdown(fixture_idea(kEscape));
      EXPECT_EQ(t.out_text(), terminal ? text::neutralize_controls(document) : document);
      EXPECT_EQ(t.err_text(), "");
      EXPECT_TRUE(names_in(t.root() / "work").empty());
    }
  }
}

// Whatever sits at the path that is not a regular file is left alone, at
// the default name and at a path given with -o alike: a link is not written
// through (its target would get the idea), a FIFO is not opened (it would
// hold the command until someone reads it).
TEST(ExportCommand, OnlyARegularFileAtThePathIsReplaced) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& target, const fs::path& elsewhere)> make;
    bool refused_over_cause;  // else the system's message alone
    std::string cause;
  };
  const Case cases[] = {
      {"link to a file", [](const fs::path& t, const fs::path& e) { fs::create_symlink(e / "precious", t); },
       true, "not a regular file (a symbolic link)"},
      {"dangling link", [](const fs::path& t, const fs::path& e) { fs::create_symlink(e / "nowhere", t); },
       true, "not a regular file (a symbolic link)"},
      {"link to a directory",
       [](const fs::path& t, const fs::path& e) { fs::create_directory_symlink(e, t); }, true,
       "not a regular file (a symbolic link)"},
      {"fifo", [](const fs::path& t, const fs::path&) { ASSERT_EQ(::mkfifo(t.c_str(), 0600), 0); }, true,
       "not a regular file"},
      {"directory", [](const fs::path& t, const fs::path&) { fs::create_directory(t); }, false,
       "Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    for (const bool given : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (given ? ", given with -o" : ", default name"));
      ServiceContext t;
      const fs::path dir = t.root() / "work";
      const fs::path elsewhere = t.root() / "elsewhere";
      fs::create_directories(dir);
      fs::create_directories(elsewhere);
      {
        std::ofstream precious(elsewhere / "precious");
        precious << "precious";
      }
      ScopedCwd cwd(dir);
      const fs::path target = dir / (given ? "chosen.md" : "garden-sensor--mk-ii.md");
      const std::string shown = given ? target.string() : target.filename().string();
      c.make(target, elsewhere);
      // A reader on a FIFO, so that a regression writes into it instead of
      // hanging the test.
      FileDescriptor reader(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));

      auto r = run_export({.uuid = kGarden, .output = given ? std::optional(shown) : std::nullopt}, t.ctx());
      EXPECT_FALSE(r);
      if (r) continue;
      const std::string expected =
          c.refused_over_cause ? "Error: Failed to write " + shown + "\n\nCaused by:\n    " + c.cause + "\n"
                               : "Error: " + c.cause + "\n";
      EXPECT_EQ(r.error().report(), expected);
      EXPECT_EQ(t.out_text(), "");
      EXPECT_EQ(read_file(elsewhere / "precious"), "precious");
      EXPECT_EQ(names_in(elsewhere), std::vector<std::string>{"precious"});
      // Nothing else appeared beside it, no temporary file either.
      EXPECT_EQ(names_in(dir), std::vector<std::string>{target.filename().string()});
    }
  }
}

// The document replaces a file through a temporary one renamed into place,
// so it must end up with the permissions a plain write would give it.
TEST(ExportCommand, ReplacesAFileKeepingItsModeAndCreatesOneByTheUmask) {
  ScopedUmask mask(022);
  ServiceContext t;
  const fs::path dir = t.root() / "work";
  fs::create_directories(dir);
  const fs::path fresh = dir / "fresh.md";
  const fs::path shared = dir / "shared.md";
  {
    std::ofstream old(shared);
    old << "old";
  }
  fs::permissions(shared, fs::perms(0640));
  for (const fs::path& p : {fresh, shared}) {
    ASSERT_TRUE(run_export({.uuid = kGarden, .output = p.string()}, t.ctx())) << p;
    EXPECT_EQ(read_file(p), domain::idea_to_markdown(fixture_idea(kGarden)));
  }
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0644));
  EXPECT_EQ(fs::status(shared).permissions(), fs::perms(0640));
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"fresh.md", "shared.md"}));
}

// A title of any length gives a name the file system takes.
TEST(ExportCommand, ALongTitleGivesAFileItCanWrite) {
  ServiceContext t;
  Idea idea = fixture_idea(kGarden);
  std::string title;
  while (title.size() < 600) title += "Straße ";
  idea.set_summary_title(title);
  t.answer("GET", "/ideas/" + kGarden.substr(0, 8), reply(200, data_one(idea)));
  ScopedCwd cwd(t.root());
  ASSERT_TRUE(run_export({.uuid = kGarden.substr(0, 8), .output = std::nullopt}, t.ctx()));
  const std::string name = format::export_file_name(idea);
  EXPECT_EQ(t.out_text(), "✓ Exported to " + name + "\n");
  EXPECT_EQ(read_file(t.root() / name), domain::idea_to_markdown(idea));
}

TEST(ExportCommand, TheCacheAnswersAFailureWithoutANotice) {
  ServiceContext t;
  const std::filesystem::path target = t.root() / "out.md";
  t.offline();
  // Nothing cached yet: the cache's own message, not the service's error.
  auto empty = run_export({.uuid = "0f3c", .output = target.string()}, t.ctx());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().report(), "Error: Idea not found in cache\n");

  t.online();
  t.fill_cache();
  t.offline();
  ASSERT_TRUE(run_export({.uuid = "c4fe", .output = target.string()}, t.ctx()));
  EXPECT_EQ(read_file(target), domain::idea_to_markdown(fixture_idea(kCafe)));
  EXPECT_EQ(t.err_text(), "");
  EXPECT_EQ(t.out_text(), "✓ Exported to " + target.string() + "\n");

  auto unknown = run_export({.uuid = "ffff", .output = target.string()}, t.ctx());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().report(), "Error: Idea not found in cache\n");
}

}  // namespace
}  // namespace tarrydex::cli::testing
