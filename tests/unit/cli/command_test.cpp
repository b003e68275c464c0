// Command declarations: what each kind of argument shows and stores, the
// defaults read from the options, a binding of the wrong type refused by the
// compiler, and a set of commands that runs exactly the command it parsed.
#include "cli/command.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_set.hpp"
#include "support/test_context.hpp"

namespace tarrydex::cli {
namespace {

enum class Shade { Light, Dark };
// The names stand in the order of the enumerators, since position links the two: Dark has the
// value 1 and is shown as "dark".
constexpr std::array<std::string_view, 2> kShades = {"light", "dark"};

struct PaintOptions {
  std::string id;
  std::string words;
  std::size_t coats = 3;
  Shade shade = Shade::Dark;
  std::optional<std::string> into;
  bool dry = false;
};
struct RestOptions {};

// Outlives a single test, so it has to be cleared before each run whose entries are compared.
std::vector<std::string> ran;

Status run_paint(const PaintOptions& o, Context&) {
  // Logging the number of coats shows that the bound options reach the function, not just that it
  // was called.
  ran.push_back("paint " + std::to_string(o.coats));
  return {};
}
Status run_rest(const RestOptions&, Context&) {
  ran.emplace_back("rest");
  // Fails on purpose, so that a test can tell whether the command's own status is passed on.
  return Error("tired");
}

// The order of this list is part of what is tested: info().args follows it, and bind() takes its
// values by the same positions. Moving an argument means changing the expected rows and each list
// given to bind().
inline const Command<PaintOptions> kPaint{
    {.name = "paint", .about = "Paint it"},
    {
        uuid(&PaintOptions::id, "Which one"),
        text(&PaintOptions::words, "WORDS", "What to write"),
        count(&PaintOptions::coats, {"-c", "--coats"}, "COATS", "How many coats"),
        choice(&PaintOptions::shade, {"-s", "--shade"}, "SHADE", kShades, "How dark"),
        path(&PaintOptions::into, "--into", "FILE", "Where the picture goes"),
        flag(&PaintOptions::dry, "--dry", "Only pretend"),
    },
    run_paint};
inline const Command<RestOptions> kRest{{.name = "rest", .about = "Rest", .hidden = true}, {}, run_rest};

// A binding is checked by the compiler: each kind takes only a member of its
// own type.
template <class Member>
concept FlagBinds = requires(Member m) {
  // The call is only checked, never run. The concept turns false when no signature accepts the
  // member; an error inside a function body would stop the build instead.
  flag(m, "--x", "");
};
template <class Member>
concept CountBinds = requires(Member m) {
  count(m, "--x", "X", "");
};
template <class Member>
concept ChoiceBinds = requires(Member m) {
  choice(m, "--x", "X", kShades, "");
};
template <class Member>
concept PathBinds = requires(Member m) {
  path(m, "--x", "X", "");
};
template <class Member>
concept UuidBinds = requires(Member m) {
  uuid(m, "");
};
// Each line pairs a member that binds with one that does not, because a concept that is false for
// everything would pass the refusal alone.
static_assert(FlagBinds<decltype(&PaintOptions::dry)> && !FlagBinds<decltype(&PaintOptions::coats)>);
static_assert(CountBinds<decltype(&PaintOptions::coats)> && !CountBinds<decltype(&PaintOptions::dry)>);
static_assert(ChoiceBinds<decltype(&PaintOptions::shade)> && !ChoiceBinds<decltype(&PaintOptions::coats)>);
// A path binds to an optional string and a uuid to a plain one, so these last two lines check that
// neither is taken for the other.
static_assert(PathBinds<decltype(&PaintOptions::into)> && !PathBinds<decltype(&PaintOptions::id)>);
static_assert(UuidBinds<decltype(&PaintOptions::id)> && !UuidBinds<decltype(&PaintOptions::into)>);

TEST(CommandDeclaration, EachKindDescribesItself) {
  struct Row {
    ArgKind kind;
    std::string_view short_flag, long_flag, value_name, default_value;
    bool positional;
  };
  // The defaults come from the initializers in PaintOptions: coats = 3 gives "3" and Shade::Dark
  // gives "dark". The empty optional and the flag show no default.
  const Row rows[] = {
      {ArgKind::Uuid, "", "", "UUID", "", true},
      {ArgKind::Text, "", "", "WORDS", "", true},
      {ArgKind::Count, "-c", "--coats", "COATS", "3", false},
      {ArgKind::Choice, "-s", "--shade", "SHADE", "dark", false},
      {ArgKind::Path, "", "--into", "FILE", "", false},
      {ArgKind::Flag, "", "--dry", "", "", false},
  };
  const auto& args = kPaint.info().args;
  // This has to stop the test on a mismatch, as the loop uses the same index for both lists.
  ASSERT_EQ(args.size(), std::size(rows));
  for (std::size_t i = 0; i < args.size(); ++i) {
    const ArgInfo& a = args[i];
    EXPECT_EQ(a.kind, rows[i].kind) << i;
    EXPECT_EQ(a.short_flag, rows[i].short_flag) << i;
    EXPECT_EQ(a.long_flag, rows[i].long_flag) << i;
    EXPECT_EQ(a.value_name, rows[i].value_name) << i;
    EXPECT_EQ(a.default_value, rows[i].default_value) << i;
    EXPECT_EQ(a.positional(), rows[i].positional) << i;
    EXPECT_EQ(a.takes_value(), a.kind != ArgKind::Flag) << i;
  }
  EXPECT_EQ(std::vector<std::string_view>(args[3].possible_values.begin(), args[3].possible_values.end()),
            std::vector<std::string_view>({"light", "dark"}));
}

TEST(CommandDeclaration, BindKeepsTheDefaultsOfWhatWasNotGiven) {
  // The last value is empty and still turns the flag on: for a flag it counts that a value is
  // present, not what it says.
  const PaintOptions given = kPaint.bind({"0f3c", "two words", "12", "light", "out.png", ""});
  EXPECT_EQ(given.id, "0f3c");
  EXPECT_EQ(given.words, "two words");
  EXPECT_EQ(given.coats, 12u);
  EXPECT_EQ(given.shade, Shade::Light);
  EXPECT_EQ(given.into, "out.png");
  EXPECT_TRUE(given.dry);

  // The two positional values are given and the four options are nullopt, so coats stays 3 and
  // shade stays Dark.
  const PaintOptions bare =
      kPaint.bind({"0f3c", "w", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(bare.coats, 3u);
  EXPECT_EQ(bare.shade, Shade::Dark);
  EXPECT_FALSE(bare.into.has_value());
  EXPECT_FALSE(bare.dry);
}

TEST(CommandDeclaration, CountsAreUnsignedDecimalNumbersThatFit) {
  const std::string max = std::to_string(std::numeric_limits<std::size_t>::max());
  // Zero is a valid count and must stay distinct from the empty result that marks a refused text.
  EXPECT_EQ(parse_count("0"), 0u);
  EXPECT_EQ(parse_count("20"), 20u);
  EXPECT_EQ(parse_count(max), std::numeric_limits<std::size_t>::max());
  // The last entry appends a digit to the largest size_t, which makes it ten times too large. It
  // is well formed and tests overflow, while the others break the form.
  for (const std::string& bad : {std::string(), std::string("-1"), std::string("+1"), std::string(" 1"),
                                 std::string("1x"), std::string("ten"), max + "0"}) {
    EXPECT_FALSE(parse_count(bad).has_value()) << bad;
  }
}

// The parsed command is the one at the index asked for, and running it runs
// that command's function and no other.
TEST(CommandSet, RunsTheCommandThatWasBound) {
  using Set = CommandSet<kPaint, kRest>;
  // The index follows the order of the template arguments, so 0 is kPaint and 1 is kRest, here and
  // in bind().
  EXPECT_EQ(Set::infos()[0]->name, "paint");
  EXPECT_TRUE(Set::infos()[1]->hidden);
  tarrydex::testing::TestContext t;

  ran.clear();
  // The third value, 5, replaces the default of 3, so "paint 5" in the log can only come from
  // these bound options.
  const Set::Parsed paint = Set::bind(0, {"0f3c", "w", "5", std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(Set::info(paint).name, "paint");
  EXPECT_TRUE(Set::run(paint, t.ctx()));
  EXPECT_EQ(ran, std::vector<std::string>{"paint 5"});

  ran.clear();
  // kRest declares no arguments, so its list of values is empty.
  const Set::Parsed rest = Set::bind(1, {});
  EXPECT_EQ(Set::info(rest).name, "rest");
  const Status status = Set::run(rest, t.ctx());
  // The error may be read only from a failed status, so a success has to end the test here.
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "tired");
  EXPECT_EQ(ran, std::vector<std::string>{"rest"});
}

}  // namespace
}  // namespace tarrydex::cli
