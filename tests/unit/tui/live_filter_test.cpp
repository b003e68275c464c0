// The search view's live filter: while the query is typed, the loaded ideas
// whose title or text hold it, ignoring case and Latin accents, show as
// local results; Enter still asks the service, whose answer replaces them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "tui/filter.hpp"
#include "unit/tui/app_session.hpp"
#include "unit/tui/fixtures.hpp"

namespace tarrydex::tui {
namespace {

using namespace testing;

TEST(LiveFilter, MatchesIgnoringCaseAndLatinAccents) {
  struct Case {
    const char* query;
    const char* title;  // "" for none
    const char* content;
    bool match;
  };
  const Case cases[] = {
      {"cafe", "Café am Eck", "x", true},
      {"CAFÉ", "", "ein café", true},
      {"café", "", "CAFE", true},
      {"uber", "", "Über Straßenfeste", true},
      {"strasse", "", "Straßenfeste", true},
      // A decomposed é in the query, a precomposed one in the text.
      {"cafe\xcc\x81", "", "Café", true},
      {"čes", "", "Cesky Krumlov", true},
      {"ПРИВЕТ", "", "привет мир", true},
      {"garden", "Rain barrel", "for the garden", true},
      {"barrel", "Rain barrel", "for the garden", true},
      {"cafe", "", "caffe", false},
      {"tea", "", "cafe", false},
      // Marks of other scripts are letters there: कि is not का.
      {"कि", "", "काम", false},
      // Nothing typed yet, or only an accent: nothing to show.
      {"", "", "anything", false},
      {"\xcc\x81", "", "anything", false},
      // A byte that is not UTF-8 is compared as it is.
      {"a\xff", "", "xa\xff", true},
  };
  for (const Case& c : cases) {
    Idea idea = make_idea("f0000001-0000-4000-8000-000000000001", {.content = c.content});
    if (*c.title != '\0') idea.set_summary_title(c.title);
    EXPECT_EQ(local_matches({idea}, c.query).size(), c.match ? 1u : 0u)
        << c.query << " in " << c.title << " / " << c.content;
  }
}

TEST(LiveFilter, LocalResultsUntilTheServiceAnswersThenItsAnswer) {
  AppSession s(100, 20);
  s.service.ideas = seed_ideas();
  s.start();
  s.press("/");
  EXPECT_EQ(s.row(3), "Type a search query and press Enter");

  // The loaded ideas of both tabs, in list order; nothing is asked yet.
  s.press("ra");
  EXPECT_EQ(s.row(3), "Press Enter to search  ·  2 local results among the loaded ideas") << s.text();
  EXPECT_EQ(s.terminal.frame().at(0, 3).fg, term::colors::DarkGray);
  EXPECT_EQ(s.terminal.frame().at(22, 3).fg, term::colors::Yellow);
  EXPECT_TRUE(s.row(4).starts_with("UUID       Title")) << s.text();
  EXPECT_EQ(s.terminal.frame().at(0, 4).fg, term::colors::DarkGray) << "not the service's cyan header";
  EXPECT_TRUE(s.row(6).starts_with("a1b2c3d4   Rain barrel")) << s.text();
  EXPECT_TRUE(s.row(7).starts_with("a1b2c3d4   Straßenfest-Blog")) << s.text();
  s.press("in");
  EXPECT_TRUE(s.shows("1 local result among")) << s.text();
  EXPECT_FALSE(s.shows("Straßenfest-Blog"));
  EXPECT_EQ(s.highlighted(), std::nullopt) << "local results are not selectable";
  EXPECT_EQ(s.service.count("GET /ideas/search"), 0);

  // Down keeps its meaning (no results to move through), and Enter asks
  // the service rather than opening a local result.
  s.press("\x1b[B");
  s.press("\r");
  EXPECT_EQ(s.service.count("GET /ideas/search"), 1);
  EXPECT_FALSE(s.shows("local result")) << s.text();
  EXPECT_EQ(s.terminal.frame().at(0, 3).fg, term::colors::Cyan) << s.text();
  EXPECT_TRUE(s.row(5).starts_with("a1b2c3d4   Rain barrel")) << s.text();
  EXPECT_EQ(s.highlighted(), s.row(5));

  // Accents: the service here compares bytes and finds nothing for "uber";
  // the filter finds the Über of the blog, until the empty answer comes.
  s.press(std::string(4, '\x7f'));
  EXPECT_EQ(s.row(3), "Type a search query and press Enter") << s.text();
  s.press("uber");
  EXPECT_TRUE(s.shows("1 local result among")) << s.text();
  EXPECT_TRUE(s.shows("Straßenfest-Blog")) << s.text();
  s.press("\r");
  EXPECT_EQ(s.service.count("GET /ideas/search"), 2);
  EXPECT_EQ(s.row(3), "Press Enter to search") << s.text();
  EXPECT_FALSE(s.shows("Straßenfest-Blog"));
  // Editing the query brings the filter back; a done idea counts too.
  s.press("\x7f");
  EXPECT_TRUE(s.shows("Straßenfest-Blog")) << s.text();
  s.press(std::string(3, '\x7f') + "BREAD");
  EXPECT_TRUE(s.shows("Sourdough")) << s.text();

  // Esc keeps the query for later; `/` starts afresh.
  s.press("\x1b");
  EXPECT_TRUE(s.shows("sorted by")) << s.text();
  s.press("/");
  EXPECT_EQ(s.row(0), " Search: _");
  EXPECT_EQ(s.row(3), "Type a search query and press Enter");
  EXPECT_FALSE(s.press("\x03"));
}

// A paste of 100 KB into the search view: the query keeps its first 4 KiB
// (the rest is dropped, and the status says so), the loop absorbs it well
// under a second, and the keys after it still work.
TEST(LiveFilter, AHugePasteIsCutTo4KiBAndAbsorbedQuickly) {
  AppSession s;
  for (int i = 0; i < 300; ++i) {
    s.service.ideas.push_back(make_idea(fmt::format("past{:04}-0000-4000-8000-000000000000", i),
                                        {.content = std::string(200, 'a') + " idea"}));
  }
  s.start();
  s.press("/");
  const std::string paste(100 * 1000, 'a');
  const auto began = std::chrono::steady_clock::now();
  const std::clock_t cpu = std::clock();
  s.press(paste);
  const double cpu_seconds = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
  const auto took = std::chrono::steady_clock::now() - began;
#if defined(__SANITIZE_ADDRESS__)
  constexpr double kLimit = 3.0;  // the sanitizers slow every step several times over
#else
  constexpr double kLimit = 0.5;
#endif
  EXPECT_LT(cpu_seconds, kLimit);
  EXPECT_LT(std::chrono::duration<double>(took).count(), kLimit);
  EXPECT_EQ(s.app.search_query.size(), 4096u);
  EXPECT_EQ(s.app.search_query.find_first_not_of('a'), std::string::npos);
  EXPECT_TRUE(s.shows("Search text cut to 4 KiB")) << s.text();
  // 200 a's are in every idea, 4,096 in none.
  EXPECT_FALSE(s.shows("past0000")) << s.text();
  s.press("\x7f");
  EXPECT_EQ(s.app.search_query.size(), 4095u);
  EXPECT_FALSE(s.press("\x03"));
}

}  // namespace
}  // namespace tarrydex::tui
