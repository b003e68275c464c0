// `export` in-process: the default file name, the chosen path, the file's
// bytes, and the cache behind a failure (without a notice).
#include <gtest/gtest.h>

#include "ideas/markdown.hpp"
#include "unit/cli/command_fixture.hpp"

namespace tarrydex::cli::testing {
namespace {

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
    EXPECT_EQ(read_file(t.root() / "work" / c.file), idea_to_markdown(fixture_idea(c.uuid)));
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
  EXPECT_EQ(read_file(target), idea_to_markdown(bank));
  EXPECT_EQ(t.out_text(), "\x1b[32m\x1b[1m✓\x1b[0m Exported to " + target.string() + "\n");

  t.clear_output();
  auto missing = run_export({.uuid = kBank, .output = (t.root() / "nowhere" / "x.md").string()}, t.ctx());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().report(), "Error: No such file or directory (os error 2)\n");
  EXPECT_FALSE(std::filesystem::exists(t.root() / "nowhere"));
  EXPECT_EQ(t.out_text(), "");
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
  EXPECT_EQ(read_file(target), idea_to_markdown(fixture_idea(kCafe)));
  EXPECT_EQ(t.err_text(), "");
  EXPECT_EQ(t.out_text(), "✓ Exported to " + target.string() + "\n");

  auto unknown = run_export({.uuid = "ffff", .output = target.string()}, t.ctx());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().report(), "Error: Idea not found in cache\n");
}

}  // namespace
}  // namespace tarrydex::cli::testing
