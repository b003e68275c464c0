// `show` in-process: the page with and without colour, JSON, the markdown
// document for a pipe and for a terminal, and the cache behind a failure.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "cli/ideas_format.hpp"
#include "core/text.hpp"
#include "domain/markdown.hpp"
#include "unit/cli/command_fixture.hpp"

namespace tarrydex::cli::testing {
namespace {

const std::string kRule = "────────────────────────────────────────";
const std::string kGardenPage =
    "Garden Sensor: Mk II!\n\nSoil moisture sensor for the raised beds\n\n"
    "Refined Version\nA solar soil sensor that reports moisture every hour.\n\n"
    "Summary\nNarrowed to one bed and one sensor.\n\n"
    "Action Steps\n  1. Order the sensor\n  2. Solder the board\n\n"
    "Creative Angles\n  1. Share readings with neighbours\n\n"
    "Key Questions\n  1. Which radio?\n\n" +
    kRule + "\nUUID: " + kGarden +
    " | Priority: high | Status: refined | Created: 2025-01-10\nDue: 2030-01-01\n";
const std::string kBankPage = "Untitled Idea\n\nCall the bank\n\n" + kRule + "\nUUID: " + kBank +
                              " | Priority: - | Status: done | Created: 2025-01-08\nCompleted: 2025-01-09\n";

TEST(ShowCommand, PrintsThePage) {
  const std::string heading = "\x1b[36m\x1b[1m";
  const std::string off = "\x1b[0m";
  struct Case {
    std::string uuid;
    bool colors;
    std::string page;
  };
  const Case cases[] = {
      {kGarden, false, kGardenPage},
      {kBank, false, kBankPage},
      {"0f3c9a1b", true,
       "\x1b[1m\x1b[4mGarden Sensor: Mk II!" + off + "\n\nSoil moisture sensor for the raised beds\n\n" +
           heading + "Refined Version" + off + "\nA solar soil sensor that reports moisture every hour.\n\n" +
           heading + "Summary" + off + "\nNarrowed to one bed and one sensor.\n\n" + heading +
           "Action Steps" + off + "\n  1. Order the sensor\n  2. Solder the board\n\n" + heading +
           "Creative Angles" + off + "\n  1. Share readings with neighbours\n\n" + heading + "Key Questions" +
           off + "\n  1. Which radio?\n\n\x1b[2m" + kRule + off + "\nUUID: \x1b[2m" + kGarden + off +
           " | Priority: high | Status: refined | Created: 2025-01-10\nDue: 2030-01-01\n"},
      {kBank, true,
       "\x1b[1m\x1b[4mUntitled Idea" + off + "\n\nCall the bank\n\n\x1b[2m" + kRule + off +
           "\nUUID: \x1b[2m" + kBank + off +
           " | Priority: - | Status: done | Created: 2025-01-08\nCompleted: 2025-01-09\n"},
  };
  for (const Case& c : cases) {
    ServiceContext t({.out_is_terminal = c.colors, .colors = c.colors});
    ASSERT_TRUE(run_show({.uuid = c.uuid}, t.ctx()));
    EXPECT_EQ(t.out_text(), c.page) << c.uuid << (c.colors ? " in colour" : "");
    EXPECT_EQ(t.err_text(), "");
    // The text as typed: a prefix is the service's to resolve.
    EXPECT_EQ(t.sent(), std::vector<std::string>{"GET " + t.url("/ideas/" + c.uuid)});
  }
}

TEST(ShowCommand, ServiceTextOnThePageCannotDriveTheTerminal) {
  ServiceContext t({.out_is_terminal = true});
  ASSERT_TRUE(run_show({.uuid = kEscape}, t.ctx()));
  const std::string out = t.out_text();
  EXPECT_EQ(out.rfind("Esc^[]0;pwned^G title M-^[2J <U+202E>x<U+2028>\n\nAn idea with controls\n", 0), 0u)
      << out;
  EXPECT_EQ(out.find_first_of("\x1b\x07"), std::string::npos);
  EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos);
  EXPECT_EQ(out.find("\u202E"), std::string::npos);
  EXPECT_EQ(out.find("\u2028"), std::string::npos);
}

TEST(ShowCommand, JsonWinsAndIsThePrettyIdea) {
  ServiceContext t;
  const std::string expected = api::to_json_pretty(fixture_idea(kEscape)) + "\n";
  // JSON is data: reordering marks and separators stay as the service sent them.
  ASSERT_NE(expected.find("\"summaryTitle\": \"Esc\\u001b]0;pwned\\u0007 title \xc2\x9b"
                          "2J \u202Ex\u2028\""),
            std::string::npos);
  for (const ShowOptions& o : {ShowOptions{.uuid = kEscape, .json = true},
                               ShowOptions{.uuid = kEscape, .markdown = true, .json = true}}) {
    t.clear_output();
    ASSERT_TRUE(run_show(o, t.ctx()));
    EXPECT_EQ(t.out_text(), expected);
  }
}

// Piped, the document is the service's text byte for byte (a file made
// from it must be what the service holds); on a terminal its control
// characters are made harmless, as everywhere else.
TEST(ShowCommand, MarkdownIsExactForAPipeAndHarmlessOnATerminal) {
  const std::string document = domain::idea_to_markdown(fixture_idea(kEscape));
  ASSERT_NE(document.find("Esc\x1b]0;pwned\x07 title \xc2\x9b"
                          "2J"),
            std::string::npos);
  struct Case {
    bool terminal;
    bool colors;
    std::string expected;
  };
  const Case cases[] = {
      {false, false, document},
      {false, true, document},  // CLICOLOR_FORCE into a pipe
      {true, true, text::neutralize_controls(document)},
      {true, false, text::neutralize_controls(document)},  // NO_COLOR on a terminal
  };
  for (const Case& c : cases) {
    ServiceContext t({.out_is_terminal = c.terminal, .colors = c.colors});
    ASSERT_TRUE(run_show({.uuid = kEscape, .markdown = true}, t.ctx()));
    EXPECT_EQ(t.out_text(), c.expected) << "terminal " << c.terminal << ", colours " << c.colors;
    EXPECT_EQ(t.err_text(), "");
    if (c.terminal) {
      EXPECT_NE(t.out_text().find("Esc^[]0;pwned^G title M-^[2J"), std::string::npos) << t.out_text();
      EXPECT_EQ(t.out_text().find_first_of("\x1b\x07"), std::string::npos);
      EXPECT_EQ(t.out_text().find("\xc2\x9b"), std::string::npos);
    }
  }
}

TEST(ShowCommand, TheCacheAnswersAFailureWithTheNoticeOnThePageOnly) {
  ServiceContext t;
  t.fill_cache();
  struct Case {
    ShowOptions options;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{.uuid = "7d21e4aa"}, kBankPage, kOffline},
      {{.uuid = "7D21E4AA"}, kBankPage, kOffline},  // the cache folds ASCII case
      {{.uuid = kBank, .json = true}, api::to_json_pretty(fixture_idea(kBank)) + "\n", ""},
      {{.uuid = kBank, .markdown = true}, domain::idea_to_markdown(fixture_idea(kBank)), ""},
  };
  // Unreachable, and also a service that does not know the idea.
  for (bool unreachable : {true, false}) {
    if (unreachable) {
      t.offline();
    } else {
      t.online();
      t.answer("GET", "/ideas/7d21e4aa", reply(404));
      t.answer("GET", "/ideas/7D21E4AA", reply(404));
      t.answer("GET", "/ideas/" + kBank, reply(404));
    }
    for (const Case& c : cases) {
      t.clear_output();
      ASSERT_TRUE(run_show(c.options, t.ctx())) << c.options.uuid;
      EXPECT_EQ(t.out_text(), c.out) << c.options.uuid;
      EXPECT_EQ(t.err_text(), c.err) << c.options.uuid;
    }
  }

  // Known to neither: the service's error.
  t.answer("GET", "/ideas/ffff", reply(404));
  auto unknown = run_show({.uuid = "ffff"}, t.ctx());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().report(), "Error: Not found\n");
  t.offline();
  auto gone = run_show({.uuid = "ffff"}, t.ctx());
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().report(), "Error: Network error: " + kUnreachable + "\n");
}

// Offline, the cache stands in for the service only for a text that names
// one cached idea: exactly one uuid begins with it, taken literally. Several
// end the command with a failure that lists them; none is the not-found
// outcome of each command; `%`, `_` and the empty text are no wildcards.
TEST(ShowCommand, TheCacheAnswersOnlyForAPrefixThatNamesOneIdea) {
  ServiceContext t;
  std::vector<Idea> cached = fixture_ideas();
  // A twin of the garden idea: the same first eight bytes of uuid.
  Idea twin = fixture_idea(kGarden);
  twin.set_uuid("0f3c9a1b-9999-4000-8000-000000000009");
  twin.set_summary_title("Garden\nTwin");
  cached.push_back(twin);
  // Eleven whose uuids begin with "b", untitled: the content stands in.
  std::string eleven = "11 cached ideas begin with \"b\"; type more of the uuid to pick one:";
  for (int i = 1; i <= 11; ++i) {
    Idea b = fixture_idea(kBank);
    b.set_uuid(fmt::format("b00000{:02}-0000-4000-8000-0000000000{:02}", i, i));
    b.set_content(fmt::format("Errand {}", i));
    cached.push_back(b);
    if (i <= 10) eleven += fmt::format("\n  b00000{:02}  Errand {}", i, i);
  }
  eleven += "\n  and 1 more";
  t.answer("GET", "/ideas", reply(200, data_of(cached)));
  t.fill_cache();
  t.offline();

  const std::string network = "Error: Network error: " + kUnreachable + "\n";
  const std::string twins =
      "Error: 2 cached ideas begin with \"0F3C\"; type more of the uuid to pick one:\n"
      "  0f3c9a1b-0  Garden Sensor: Mk II!\n"
      "  0f3c9a1b-9  Garden Twin\n";
  struct Case {
    std::string text;
    std::optional<std::string> shown;  // the uuid of the idea it names
    std::string show_report;           // else the failure of show...
    std::string export_report;         // ... and of export
  };
  const Case cases[] = {
      {"c4fe", kCafe, "", ""},
      {"0f3c9a1b-0", kGarden, "", ""},                            // longer than the short uuid, still one
      {"D0D0D0D0-0000-4000-8000-000000000005", kLetter, "", ""},  // ASCII case folded
      {"0F3C", std::nullopt, twins, twins},
      {"b", std::nullopt, "Error: " + eleven + "\n", "Error: " + eleven + "\n"},
      {"ffff", std::nullopt, network, "Error: Idea not found in cache\n"},
      {"%", std::nullopt, network, "Error: Idea not found in cache\n"},
      {"_", std::nullopt, network, "Error: Idea not found in cache\n"},
      {"0f3c_a1b", std::nullopt, network, "Error: Idea not found in cache\n"},
      {"", std::nullopt, network, "Error: Idea not found in cache\n"},
  };
  const std::filesystem::path target = t.root() / "exported.md";
  for (const Case& c : cases) {
    const std::optional<Idea> idea = c.shown ? std::optional<Idea>(fixture_idea(*c.shown)) : std::nullopt;
    struct Run {
      const char* name;
      std::function<Status()> run;
      std::string out;  // on success
      std::string err;
    };
    const Run runs[] = {
        {"show", [&] { return run_show({.uuid = c.text}, t.ctx()); },
         idea ? format::idea_page(*idea, t.ctx().out) : "", kOffline},
        {"show --json", [&] { return run_show({.uuid = c.text, .json = true}, t.ctx()); },
         idea ? api::to_json_pretty(*idea) + "\n" : "", ""},
        {"show --markdown", [&] { return run_show({.uuid = c.text, .markdown = true}, t.ctx()); },
         idea ? domain::idea_to_markdown(*idea) : "", ""},
        {"export", [&] { return run_export({.uuid = c.text, .output = target.string()}, t.ctx()); },
         "✓ Exported to " + target.string() + "\n", ""},
    };
    for (const Run& r : runs) {
      const std::string label = std::string(r.name) + " '" + c.text + "'";
      std::filesystem::remove(target);
      t.clear_output();
      auto got = r.run();
      if (idea) {
        ASSERT_TRUE(got) << label << ": " << got.error().report();
        EXPECT_EQ(t.out_text(), r.out) << label;
        EXPECT_EQ(t.err_text(), r.err) << label;
        if (std::string(r.name) == "export") {
          EXPECT_EQ(read_file(target), domain::idea_to_markdown(*idea)) << label;
        }
      } else {
        ASSERT_FALSE(got) << label;
        EXPECT_EQ(got.error().report(), std::string(r.name) == "export" ? c.export_report : c.show_report)
            << label;
        EXPECT_EQ(t.out_text() + t.err_text(), "") << label;
        EXPECT_FALSE(std::filesystem::exists(target)) << label;
      }
    }
  }
}

TEST(ShowCommand, WhatItShowsIsCached) {
  ServiceContext t;
  ASSERT_TRUE(run_show({.uuid = kCafe}, t.ctx()));
  t.offline();
  t.clear_output();
  ASSERT_TRUE(run_show({.uuid = "c4fe", .json = true}, t.ctx()));
  EXPECT_EQ(t.out_text(), api::to_json_pretty(fixture_idea(kCafe)) + "\n");
}

}  // namespace
}  // namespace tarrydex::cli::testing
