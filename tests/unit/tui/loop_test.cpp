// The loop's turns and Session::run around them, on a terminal in memory.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "cache/sqlite.hpp"
#include "support/idea_service.hpp"
#include "term/memory_backend.hpp"
#include "term/terminal.hpp"
#include "unit/tui/fixtures.hpp"

namespace tarrydex::tui {
namespace {

using namespace testing;

const std::string kHelp = wide_footer(KeyScope::List);

TEST(Loop, WaitsWithoutEventsDrawNothingAndEverythingElseDraws) {
  tarrydex::testing::TestContext t;
  tarrydex::testing::IdeaService service(t);
  service.ideas = {make_idea("aaaaaaaa-1", {.content = "one"}), make_idea("bbbbbbbb-2", {.content = "two"})};
  Running r(t, /*with_cache=*/false);
  term::MemoryBackend screen(100, 20);
  screen.idle(3).type("j").idle(2).resize(100, 24).idle().type("s").idle().type("q");
  term::Terminal terminal = term::Terminal::over(screen);
  auto ended = r.session.loop(terminal);
  ASSERT_TRUE(ended.ok()) << ended.error().message();
  EXPECT_FALSE(*ended);
  // The loading screen, the list once the answer is in, then one frame
  // after j, the resize and s each; none after the six empty waits, and
  // none after q.
  EXPECT_EQ(terminal.frames_drawn(), 5u);
  EXPECT_EQ(row(terminal.frame(), 23), kHelp + "Sort: PRIORITY");
  EXPECT_EQ(r.app.selected[0].at(), 0u) << "s put the selection back on the first row";
}

TEST(Loop, ControlCEndsTheLoopInEveryViewWithoutALogin) {
  for (const char* before : {"", "\r", "/abc"}) {
    SCOPED_TRACE(before);
    tarrydex::testing::TestContext t;
    Running r(t);
    ASSERT_TRUE(r.session.source.cache()->upsert_ideas({make_idea("aaaaaaaa-1", {.content = "one"})}).ok());
    term::MemoryBackend screen(100, 20);
    // No service: the list comes from the cache, offline, where `l` would
    // ask for a login.
    screen.type(before).type("\x03").type("q");
    term::Terminal terminal = term::Terminal::over(screen);
    auto ended = r.session.loop(terminal);
    ASSERT_TRUE(ended.ok()) << ended.error().message();
    EXPECT_FALSE(*ended);
    EXPECT_FALSE(screen.script_done()) << "the key after Control-c is never read";
  }
}

// A cache whose one row is not JSON: every read of it warns on standard error.
void add_corrupt_row(tarrydex::testing::TestContext& t) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((t.cache_dir() / "cache.db").c_str(), &raw), SQLITE_OK);
  cache::sqlite::Connection db(raw);
  ASSERT_TRUE(
      cache::sqlite::exec(db.get(), "INSERT INTO ideas (uuid, data) VALUES ('bad', 'not json')").ok());
}

TEST(Run, FetchesFirstHoldsStandardErrorWhileOnScreenAndRestoresOnEveryEnd) {
  const std::string warning = "warning: skipped 1 corrupted cache entries\n";
  for (const bool quits : {true, false}) {
    SCOPED_TRACE(quits ? "q" : "the input ends");
    tarrydex::testing::TestContext t;
    // No service answers: every fetch falls back to the cache.
    Session session(
        t.ctx(),
        ideas::IdeaSource(
            t.ctx(), std::move(api::ApiClient::create(t.ctx().base_url, "token", t.ctx().transport)).value(),
            t.ctx().open_cache(), ideas::Rules::application()));
    add_corrupt_row(t);
    term::MemoryBackend screen(100, 20);
    std::vector<std::string> err_on_screen;
    const auto note_err = [&] { err_on_screen.push_back(t.err_text()); };
    screen.then(note_err).type("r").idle().then(note_err);
    if (quits) screen.type("q");

    auto ended = Session::run(std::move(session), term::Terminal::over(screen));
    EXPECT_EQ(ended.ok(), quits);
    if (!ended.ok()) {
      EXPECT_EQ(ended.error().message(), "the scripted input has run out");
    }
    EXPECT_EQ(err_on_screen, (std::vector<std::string>{"", ""}))
        << "nothing reaches the screen's standard error";
    EXPECT_EQ(t.err_text(), warning + warning)
        << "the first fetch's and the retry's, once the screen is gone";
    EXPECT_EQ(screen.restores(), 1u);
    EXPECT_NE(screen.written().find("Failed to fetch ideas"), std::string::npos);
  }
}

}  // namespace
}  // namespace tarrydex::tui
