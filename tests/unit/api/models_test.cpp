// Reading and writing the wire records: member rules, error texts with their
// positions, and both written forms byte for byte.
#include "api/models.hpp"

#include <gtest/gtest.h>

#include <random>

namespace tarrydex::api {
namespace {

// One line of 173 bytes with the six required members. The columns expected further down are
// counted from this length, so a change to any value here moves them.
const char* kMinimal =
    R"({"id":7,"uuid":"0b6f8c1e-0000-4000-8000-000000000001","userId":3,"content":"Plant herbs",)"
    R"("createdAt":"2025-01-02T03:04:05.000000Z","updatedAt":"2025-01-02T03:04:05.000000Z"})";

std::string with_member(const std::string& member) {
  std::string s = kMinimal;
  // Inserts before the closing brace: the comma lands in column 173 and the member starts in
  // column 174. For `"priority":3` the value then stands in column 185.
  s.insert(s.size() - 1, "," + member);
  return s;
}

// Gathers the hard cases in one record: a negative id, text that needs escaping, an empty string
// and an empty list beside absent ones. Four optional members are never set and must come out as
// null.
Idea full_idea() {
  Idea i;
  i.set_id(-1);
  i.set_uuid("9f1c2d3e-aaaa-4bbb-8ccc-0123456789ab");
  i.set_user_id(42);
  i.set_content("Say \"hi\"\tto the caf\u00e9 owner\\ and\nwrite 日本語 / ok");
  // Empty but present, which must be written as "" and not as null.
  i.set_refined_content("");
  i.set_refinement_summary(std::string("ctl:\x01\x1f\x7f\b\f\r"));
  i.set_summary_title("Titel mit Umlaut \u00fc");
  i.set_action_steps(std::vector<std::string>{"one", "two"});
  // An empty list here and an absent one on the next line: the two must stay distinct through
  // writing and reading.
  i.set_creative_angles(std::vector<std::string>{});
  i.set_key_questions(std::nullopt);
  i.set_refinement_status("completed");
  i.set_due_date("2025-02-03");
  i.set_priority("high");
  i.set_created_at("2025-01-01T00:00:00Z");
  i.set_updated_at("2025-01-02T00:00:00Z");
  i.set_completed_at("2025-01-03T00:00:00Z");
  return i;
}

TEST(IdeaRead, MinimalIdeaHasEveryOptionalAbsentAndWritesTwentyMembers) {
  auto r = parse_idea(kMinimal);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->id(), 7);
  EXPECT_EQ(r->user_id(), 3);
  EXPECT_EQ(r->content(), "Plant herbs");
  // The optionals are tested as booleans, so a single one that is present makes the whole check
  // fail.
  EXPECT_FALSE(r->refined_content() || r->action_steps() || r->priority() || r->completed_at() ||
               r->deleted_at());
  EXPECT_FALSE(r->is_done());
  // Absent members are written as null rather than left out, and the order is fixed whatever order
  // the input had.
  EXPECT_EQ(
      to_json_compact(*r),
      R"({"id":7,"uuid":"0b6f8c1e-0000-4000-8000-000000000001","userId":3,"content":"Plant herbs",)"
      R"("refinedContent":null,"refinementSummary":null,"summaryTitle":null,"actionSteps":null,)"
      R"("creativeAngles":null,"keyQuestions":null,"refinementStatus":null,"refinementConversationId":null,)"
      R"("audioPath":null,"dueDate":null,"priority":null,"syncedAt":null,)"
      R"("createdAt":"2025-01-02T03:04:05.000000Z","updatedAt":"2025-01-02T03:04:05.000000Z",)"
      R"("deletedAt":null,"completedAt":null})");
}

// Inputs that must fail, with the exact message (position included).
TEST(IdeaRead, RejectsWithTheReaderMessage) {
  struct Case {
    std::string input;
    std::string message;
  };
  // Columns count from 1. A wrong type is reported where the value starts, a missing member at the
  // closing brace of its object, and a syntax error at the byte that breaks the rule: in
  // `{"id":01}` the value starts in column 7, but the error is at the 1 in column 8. A duplicate
  // is reported at its second value, in column 179 for the `id` added to the minimal idea.
  const std::vector<Case> cases = {
      {R"({"id":1,"uuid":"u","userId":2,"content":"c","createdAt":"t"})",
       "missing field `updatedAt` at line 1 column 60"},
      {R"({"id":1,"userId":2,"createdAt":"t","updatedAt":"t"})", "missing field `uuid` at line 1 column 51"},
      {"{\n  \"id\": 1\n}", "missing field `uuid` at line 3 column 1"},
      {with_member(R"("priority":3)"), "invalid type: integer `3`, expected a string at line 1 column 185"},
      {with_member(R"("actionSteps":["a",2])"),
       "invalid type: integer `2`, expected a string at line 1 column 193"},
      {with_member(R"("actionSteps":"a")"),
       "invalid type: string \"a\", expected a sequence at line 1 column 188"},
      {with_member(R"("id":2)"), "duplicate field `id` at line 1 column 179"},
      {R"({"id":5.0,"uuid":"u","userId":2,"content":"c","createdAt":"t","updatedAt":"t"})",
       "invalid type: floating point `5.0`, expected i64 at line 1 column 7"},
      {R"({"id":1e3,"uuid":"u"})", "invalid type: floating point `1e3`, expected i64 at line 1 column 7"},
      {R"({"id":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 7"},
      {R"({"id":1,"uuid":null})", "invalid type: null, expected a string at line 1 column 16"},
      {R"({"id":true})", "invalid type: boolean `true`, expected i64 at line 1 column 7"},
      {R"({"id":01})", "invalid number at line 1 column 8"},
      {"[1]", "invalid type: sequence, expected struct Idea at line 1 column 1"},
      {std::string(kMinimal) + " x", "trailing characters at line 1 column 175"},
      {std::string(kMinimal) + "{}", "trailing characters at line 1 column 174"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {R"({"id":1,"uuid":"abc)", "EOF while parsing a string at line 1 column 19"},
      {R"({"id":1,"x":[1,2)", "EOF while parsing a list at line 1 column 16"},
      {R"({"id":1,)", "EOF while parsing an object at line 1 column 8"},
      {R"({"id":1,"x":{"y":[1,,2]}})", "expected value at line 1 column 21"},
      // A syntax error is named as such, where a reader stops: not at the
      // start, and not as a value of some type.
      {"not json", "expected ident at line 1 column 2"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"{\"id\":1,\n\"uuid\":tru}", "expected ident at line 2 column 11"},
      {"{\"id\":1,\n\"uuid\":\"a\xff\"}", "invalid unicode code point at line 2 column 10"},
      {"{\"id\":1,\n\"uuid\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 10"},
      {"{\"id\":1,\n\"uuid\":\"a\\qb\"}", "invalid escape at line 2 column 11"},
      {"{\"id\":1,\n\"x\":1.}", "invalid number at line 2 column 7"},
      {R"({"id":1 "uuid":"u"})", "expected `,` or `}` at line 1 column 9"},
      {R"({"id":1,"x":"\ud800"})", "lone leading surrogate in hex escape at line 1 column 19"},
      // A fault later on does not hide the first one, a type error.
      {R"({"id":"x","y":tru})", "invalid type: string \"x\", expected i64 at line 1 column 7"},
  };
  for (const auto& c : cases) {
    auto r = parse_idea(c.input);
    // The input is printed on failure because the cases have no names of their own.
    ASSERT_FALSE(r.ok()) << c.input;
    EXPECT_EQ(r.error().message(), c.message) << c.input;
  }
}

TEST(IdeaRead, NullEmptyAndUnknownMembers) {
  // Besides null and the empty values this adds members the record does not know: a nested one, a
  // number far beyond 64 bits, and `id2`, which merely begins like a known name. All of them have
  // to be skipped.
  auto r = parse_idea(with_member(
      R"("priority":null,"actionSteps":[],"summaryTitle":"","extra":{"deep":[{"a":[null,true,1.5e9]}],"n":123456789012345678901234567890},"id2":"x")"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  // An explicit null reads the same as a member that is not there.
  EXPECT_FALSE(r->priority().has_value());
  // An empty list, by contrast, is present and merely has no items.
  ASSERT_TRUE(r->action_steps().has_value());
  EXPECT_TRUE(r->action_steps()->empty());
  EXPECT_EQ(r->summary_title(), std::optional<std::string>(""));
  const auto compact = to_json_compact(*r);
  EXPECT_NE(compact.find(R"("actionSteps":[],)"), std::string::npos);
  // Unknown members are not kept, so they cannot reappear when the idea is written.
  EXPECT_EQ(compact.find("extra"), std::string::npos);
  EXPECT_EQ(compact.find("id2"), std::string::npos);

  auto neg = parse_idea(
      R"({"id":-1,"uuid":"u","userId":-9223372036854775808,"content":"c","createdAt":"t","updatedAt":"t"})");
  ASSERT_TRUE(neg.ok()) << neg.error().message();
  // The lowest value an i64 can hold; a reader that parsed the digits first and negated them
  // afterwards would overflow here.
  EXPECT_EQ(neg->user_id(), INT64_MIN);
  EXPECT_EQ(to_json_compact(*neg).rfind(R"({"id":-1,"uuid":"u","userId":-9223372036854775808,)", 0), 0u);

  // Escaped names and values are matched and read after unescaping.
  auto esc = parse_idea(
      R"({"\u0069d":1,"uuid":"a\/b\u00e9\ud83d\ude00","userId":2,"content":"c","createdAt":"t","updatedAt":"t"})");
  ASSERT_TRUE(esc.ok()) << esc.error().message();
  EXPECT_EQ(esc->uuid(), "a/b\u00e9\U0001F600");
}

// Strings and names are mostly taken where they lie in the input: space
// between a string and what follows must not become part of it.
TEST(IdeaRead, SpaceAroundEveryTokenReadsTheSameIdea) {
  // The title ends in an escaped backslash right before its closing quote, so a reader that takes
  // any quote after a backslash for an escaped one would run past the end of the string.
  const std::string spaced =
      "{ \"id\" :\t7 ,\n \"uuid\" : \"0b6f8c1e-0000-4000-8000-000000000001\"\r\n, \"userId\": 3 , "
      "\"content\" : \"Plant herbs\"  ,\"summaryTitle\" : \"a\\\\\" , \"actionSteps\" : [ \"x\" , \"y\" ] , "
      "\"createdAt\":\"2025-01-02T03:04:05.000000Z\" , \"updatedAt\" : \"2025-01-02T03:04:05.000000Z\"\n}\n";
  auto r = parse_idea(spaced);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The expected idea comes from the tight form plus the two members added above, so the
  // comparison covers every member at once.
  Idea expected = *parse_idea(kMinimal);
  expected.set_summary_title("a\\");
  expected.set_action_steps(std::vector<std::string>{"x", "y"});
  EXPECT_EQ(*r, expected);
}

// The one-buffer layout behaves like plain members: setters replace values
// (also from a view into the same idea), absent differs from empty, copies
// are equal and independent, and lists iterate in order.
TEST(IdeaLayout, SettersCopiesAndLists) {
  Idea a = full_idea();
  // The setter has to secure the new value before it touches the buffer, because the view passed
  // in points into that same storage.
  a.set_content(*a.summary_title());  // a view into a's own buffer
  EXPECT_EQ(a.content(), "Titel mit Umlaut \u00fc");
  // Clearing the title must not disturb the content that was copied from it.
  a.set_summary_title(std::nullopt);
  EXPECT_FALSE(a.summary_title().has_value());
  a.set_summary_title("");
  ASSERT_TRUE(a.summary_title().has_value());
  EXPECT_EQ(*a.summary_title(), "");

  ASSERT_TRUE(a.action_steps().has_value());
  EXPECT_EQ(a.action_steps()->to_vector(), (std::vector<std::string>{"one", "two"}));
  // Items can also be reached by position, without building a vector first.
  EXPECT_EQ((*a.action_steps())[1], "two");
  ASSERT_TRUE(a.creative_angles().has_value());
  EXPECT_TRUE(a.creative_angles()->empty());
  EXPECT_FALSE(a.key_questions().has_value());

  Idea b = a;
  EXPECT_EQ(b, a);
  // The item is three characters long with a NUL in the middle and must come back whole, so its
  // length cannot be found by looking for a terminator.
  b.set_action_steps(std::vector<std::string>{"one", std::string("t\0o", 3)});
  EXPECT_NE(b, a);
  // The change to the copy must not show in the idea it was copied from.
  EXPECT_EQ(a.action_steps()->size(), 2u);
  EXPECT_EQ((*b.action_steps())[1], std::string_view("t\0o", 3));
  b.set_action_steps(std::vector<std::string>{"one", "two"});
  EXPECT_EQ(b, a);  // equal values, whatever the buffers hold
  // An idea with nothing set must differ from a filled one.
  EXPECT_NE(Idea(), a);
  // Writes and reads `b` after its list was replaced twice, so leftovers in the buffer would show
  // up in the text.
  EXPECT_EQ(parse_idea(to_json_compact(b)).value(), a);
}

TEST(IdeaWrite, EscapesAndBothForms) {
  Idea i = full_idea();
  const std::string compact = to_json_compact(i);
  EXPECT_EQ(
      compact,
      R"({"id":-1,"uuid":"9f1c2d3e-aaaa-4bbb-8ccc-0123456789ab","userId":42,)"
      R"("content":"Say \"hi\"\tto the café owner\\ and\nwrite 日本語 / ok","refinedContent":"",)"
      R"("refinementSummary":"ctl:\u0001\u001f)"
      "\x7f"
      R"(\b\f\r","summaryTitle":"Titel mit Umlaut ü",)"
      R"("actionSteps":["one","two"],"creativeAngles":[],"keyQuestions":null,"refinementStatus":"completed",)"
      R"("refinementConversationId":null,"audioPath":null,"dueDate":"2025-02-03","priority":"high",)"
      R"("syncedAt":null,"createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-02T00:00:00Z",)"
      R"("deletedAt":null,"completedAt":"2025-01-03T00:00:00Z"})");
  // The same members and escapes as the compact form, with two spaces per level. List items take a
  // line each, but an empty list stays `[]` on the line of its name.
  EXPECT_EQ(to_json_pretty(i),
            "{\n"
            "  \"id\": -1,\n"
            "  \"uuid\": \"9f1c2d3e-aaaa-4bbb-8ccc-0123456789ab\",\n"
            "  \"userId\": 42,\n"
            "  \"content\": \"Say \\\"hi\\\"\\tto the café owner\\\\ and\\nwrite 日本語 / ok\",\n"
            "  \"refinedContent\": \"\",\n"
            "  \"refinementSummary\": \"ctl:\\u0001\\u001f\x7f\\b\\f\\r\",\n"
            "  \"summaryTitle\": \"Titel mit Umlaut ü\",\n"
            "  \"actionSteps\": [\n"
            "    \"one\",\n"
            "    \"two\"\n"
            "  ],\n"
            "  \"creativeAngles\": [],\n"
            "  \"keyQuestions\": null,\n"
            "  \"refinementStatus\": \"completed\",\n"
            "  \"refinementConversationId\": null,\n"
            "  \"audioPath\": null,\n"
            "  \"dueDate\": \"2025-02-03\",\n"
            "  \"priority\": \"high\",\n"
            "  \"syncedAt\": null,\n"
            "  \"createdAt\": \"2025-01-01T00:00:00Z\",\n"
            "  \"updatedAt\": \"2025-01-02T00:00:00Z\",\n"
            "  \"deletedAt\": null,\n"
            "  \"completedAt\": \"2025-01-03T00:00:00Z\"\n"
            "}");
}

TEST(IdeaWrite, PrettyListNestsOneLevelDeeper) {
  // An empty list stays on one line, with no break between its brackets.
  EXPECT_EQ(to_json_pretty(std::vector<Idea>{}), "[]");
  Idea a = *parse_idea(kMinimal);
  a.set_action_steps(std::vector<std::string>{"x"});
  const std::string one = to_json_pretty(a);
  std::string nested;  // the single form with every line indented by two
  // Line breaks inside values are written as `\n` escapes, so a real line break in the text is
  // always layout and can be followed by two more spaces.
  for (char c : one) {
    nested += c;
    if (c == '\n') nested += "  ";
  }
  // The same idea twice, to see the comma and the line break between entries as well as the end of
  // the list.
  EXPECT_EQ(to_json_pretty(std::vector<Idea>{a, a}), "[\n  " + nested + ",\n  " + nested + "\n]");
  EXPECT_NE(one.find("  \"actionSteps\": [\n    \"x\"\n  ],\n"), std::string::npos);
}

// Reading the compact text of any idea gives back an equal idea.
TEST(IdeaRoundTrip, CompactAndPrettyTextReadBackEqual) {
  // A fixed seed gives the same ideas on each run, so a failure can be repeated.
  std::mt19937_64 rng(20250101);
  auto text = [&](std::size_t max) {
    // Pieces that are likely to upset a reader: characters that need escaping, JSON punctuation,
    // and UTF-8 sequences of two, three and four bytes.
    static const std::vector<std::string> pieces = {"a",          "Z",  " ",    "\"",   "\\",     "/",
                                                    "\n",         "\t", "\x01", "\x1f", "\u00e9", "\u65e5",
                                                    "\U0001F600", "{",  "]",    ",",    ":"};
    std::string s;
    // Between 0 and `max` pieces, both included. The limit counts pieces, not bytes, so `text(12)`
    // can be up to 48 bytes long.
    const std::size_t n = rng() % (max + 1);
    for (std::size_t k = 0; k < n; ++k) s += pieces[rng() % pieces.size()];
    return s;
  };
  auto opt = [&]() -> std::optional<std::string> {
    // About a third of the values are absent; the rest can still be empty, so both states come up.
    if (rng() % 3 == 0) return std::nullopt;
    return text(12);
  };
  auto list = [&]() -> std::optional<std::vector<std::string>> {
    if (rng() % 3 == 0) return std::nullopt;
    // Between 0 and 3 items, so an empty list is tried as well as an absent one.
    std::vector<std::string> v(rng() % 4);
    for (auto& s : v) s = text(8);
    return v;
  };
  for (int n = 0; n < 300; ++n) {
    Idea i;
    // The cast takes all 64 bits, which makes about half of the ids negative.
    i.set_id(static_cast<std::int64_t>(rng()));
    i.set_uuid(text(36));
    i.set_user_id(static_cast<std::int64_t>(rng()));
    i.set_content(text(40));
    i.set_refined_content(opt());
    i.set_refinement_summary(opt());
    i.set_summary_title(opt());
    i.set_action_steps(list());
    i.set_creative_angles(list());
    i.set_key_questions(list());
    i.set_refinement_status(opt());
    i.set_refinement_conversation_id(opt());
    i.set_audio_path(opt());
    i.set_due_date(opt());
    i.set_priority(opt());
    i.set_synced_at(opt());
    i.set_created_at(text(20));
    i.set_updated_at(text(20));
    i.set_deleted_at(opt());
    i.set_completed_at(opt());
    auto back = parse_idea(to_json_compact(i));
    ASSERT_TRUE(back.ok()) << back.error().message() << "\n" << to_json_compact(i);
    // Fatal, so the first idea that does not survive the trip ends the test with its text printed.
    ASSERT_EQ(*back, i) << to_json_compact(i);
    // The same idea through the indented form, since layout must not change what is read.
    auto pretty = parse_idea(to_json_pretty(i));
    ASSERT_TRUE(pretty.ok()) << pretty.error().message();
    ASSERT_EQ(*pretty, i);
  }
}

TEST(Envelope, DataIsRequiredOtherMembersIgnored) {
  // Unknown members stand both before and after `data`, so they must be skipped on either side of
  // it.
  auto empty = parse_ideas_response(R"({"meta":{"total":0},"data":[],"links":[1,{"a":null}]})");
  ASSERT_TRUE(empty.ok()) << empty.error().message();
  EXPECT_TRUE(empty->empty());

  auto two = parse_ideas_response(std::string(R"({"data":[)") + kMinimal + "," + kMinimal + "]}");
  ASSERT_TRUE(two.ok()) << two.error().message();
  EXPECT_EQ(two->size(), 2u);

  auto missing = parse_ideas_response(R"({"ideas":[]})");
  ASSERT_FALSE(missing.ok());
  // Column 12 is the closing brace, where it becomes certain that `data` will not come.
  EXPECT_EQ(missing.error().message(), "missing field `data` at line 1 column 12");

  auto one = parse_idea_response(std::string(R"({"data":)") + kMinimal + "}");
  ASSERT_TRUE(one.ok()) << one.error().message();
  EXPECT_EQ(one->id(), 7);
  // The single form wants an object: an empty list is refused and not read as "no idea".
  EXPECT_FALSE(parse_idea_response(R"({"data":[]})").ok());
  // A fault inside one idea fails the whole answer rather than dropping that entry.
  EXPECT_FALSE(parse_ideas_response(R"({"data":[{"id":1}]})").ok());
  // The column is that of the second value: `{"data":[],` takes 11 characters and the second
  // `"data":` another 7, so the value starts at 19.
  EXPECT_EQ(parse_ideas_response(R"({"data":[],"data":[]})").error().message(),
            "duplicate field `data` at line 1 column 19");

  // A plain list without the envelope has a reader of its own.
  auto bare = parse_ideas(std::string("[") + kMinimal + "]");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->size(), 1u);
}

// Reading one idea at a time gives exactly what reading the whole answer
// gives: the same ideas (escapes decoded alike on every path) or the same
// error, whether the text is read where it lies or from a copy.
TEST(Envelope, OneAtATimeAgreesWithTheWholeAnswer) {
  const std::string full = to_json_compact(full_idea());
  const std::string escapes = R"("summaryTitle":"a\/b\"c\\d\be\ff\ng\rh\ti\u00e9j\ud83d\ude00")";
  // Good answers stand next to faults at different depths: in the second idea, inside a string, at
  // the level of the envelope, after the end, and a text that stops too early.
  const std::string cases[] = {
      "{\"data\":[" + full + "," + kMinimal + "]}",
      "{\"data\":[" + with_member(escapes) + "]}",
      R"({"links":{"next":null},"data":[]})",
      "{\"data\":[" + std::string(kMinimal) + ",{\"id\":2}]}",  // the second idea fails
      "{\"data\":[" + with_member(R"("summaryTitle":"bad \x escape")") + "]}",
      "{\"data\":[" + with_member("\"summaryTitle\":\"raw \x01 control\"") + "]}",
      "{\"data\":[" + with_member(R"("summaryTitle":"lone \ud800 surrogate")") + "]}",
      R"({"data":[],"data":[]})",
      R"({"data":[]} x)",
      R"({"data":[)",
  };
  for (const std::string& text : cases) {
    // The result of the reader that returns the full list is the yardstick for both runs below.
    auto whole = RecordReader().ideas_response(text);
    for (const bool in_place : {false, true}) {
      std::string body = text;
      if (in_place) {
        // The reserved room past the end is what reading in place needs. The text and its size
        // stay the same.
        body.reserve(body.size() + kReadPadding);
      } else {
        // Gives up the spare room, so the padding is not there and the text has to be read from a
        // copy.
        body.shrink_to_fit();
      }
      std::vector<Idea> got;
      Status each =
          RecordReader().each_idea_in_response(body, [&](Idea&& i) { got.push_back(std::move(i)); });
      ASSERT_EQ(each.ok(), whole.ok()) << text;
      if (whole.ok()) {
        // The ideas are compared only when the answer is good. On a fault the callback may already
        // have received the ideas before it, so callers must not treat what they got as complete
        // until the status is known.
        EXPECT_EQ(got, *whole) << text;
      } else {
        EXPECT_EQ(each.error().message(), whole.error().message()) << text;
      }
    }
  }
  // The loop compares the two readers with each other, and both could be wrong in the same way.
  // This part checks the decoded text itself.
  std::vector<Idea> got;
  ASSERT_TRUE(RecordReader().each_idea_in_response("{\"data\":[" + with_member(escapes) + "]}",
                                                   [&](Idea&& i) { got.push_back(std::move(i)); }));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].summary_title(), "a/b\"c\\d\be\ff\ng\rh\ti\u00e9j\U0001F600");
}

// An answer of several megabytes is read with the parser allocated up front
// (and its index array advised for huge pages): every idea still arrives,
// and a fault at the far end is still found where it lies.
TEST(Envelope, AnswerOfSeveralMegabytesReadsEveryIdeaAndPlacesItsFault) {
  const Idea idea = full_idea();
  const std::string one = to_json_compact(idea);
  // Rounded up by one, so the ideas alone exceed 5 MiB.
  const std::size_t count = (5u << 20) / one.size() + 1;
  std::string text = "{\"data\":[";
  for (std::size_t i = 0; i < count; ++i) text += (i ? "," : "") + one;
  text += "]}";
  for (const bool broken : {false, true}) {
    std::string body = broken ? text + "\nx" : text;
    body.reserve(body.size() + kReadPadding);
    std::size_t read = 0;
    // Compares and counts without storing the ideas, so memory stays near the size of the text.
    Status each = RecordReader().each_idea_in_response(body, [&](Idea&& i) {
      EXPECT_EQ(i, idea);
      ++read;
    });
    if (broken) {
      ASSERT_FALSE(each.ok());
      EXPECT_NE(each.error().message().find("at line 2 column 1"), std::string::npos)
          << each.error().message();
    } else {
      ASSERT_TRUE(each.ok()) << each.error().message();
      // The count catches ideas that were skipped, which the comparison in the callback cannot
      // see.
      EXPECT_EQ(read, count);
    }
  }
}

// Brackets nested in a member nobody reads: a hostile body of a few
// kilobytes must be a decoding error like any other (so the callers' cache
// fallback applies), never a crash. Nesting a service might send still reads.
TEST(Nesting, DeepUnknownMembersAreADecodingErrorInEveryReader) {
  // Builds a member `x` whose value is `depth` lists inside one another, closed properly, so the
  // depth is the only thing that can be wrong with it.
  const auto nested = [](std::size_t depth) {
    return "\"x\":" + std::string(depth, '[') + std::string(depth, ']');
  };
  // Runs the same member through six readers and keeps their names with the outcomes, so a failure
  // tells which one treats nesting differently.
  const auto readers = [](const std::string& member) {
    const std::string idea = with_member(member);
    std::vector<std::pair<std::string, Status>> got;
    // Drops the value and keeps success or error, so results of different types fit in one list.
    const auto status = [](auto r) -> Status {
      if (r.ok()) return {};
      return std::move(r).error();
    };
    got.emplace_back("idea", status(parse_idea(idea)));
    got.emplace_back("ideas", status(parse_ideas("[" + idea + "]")));
    got.emplace_back("envelope", status(parse_ideas_response("{" + member + ",\"data\":[]}")));
    got.emplace_back("one", status(parse_idea_response("{\"data\":" + idea + "}")));
    // The body holds the nested member alone, so this reader fails at any depth; what differs is
    // the reason.
    got.emplace_back("login", status(parse_login_response("{" + member + "}")));
    // The member appears twice, in the envelope and inside the idea, so both levels have to skip
    // it.
    std::string body = "{" + member + ",\"data\":[" + idea + "]}";
    body.reserve(body.size() + kReadPadding);
    got.emplace_back("each", RecordReader().each_idea_in_response(body, [](Idea&&) {}));
    return got;
  };
  for (auto& [name, st] : readers(nested(60000))) {
    ASSERT_FALSE(st.ok()) << name;
    // The column is left open because the member starts at a different place in each body.
    EXPECT_NE(st.error().message().find("recursion limit exceeded at line 1 column"), std::string::npos)
        << name << ": " << st.error().message();
  }
  // A depth of 200 lies within the limit and must be skipped like any other unknown value.
  for (auto& [name, st] : readers(nested(200))) {
    if (name == "login") continue;  // fails for its missing members, not the nesting
    EXPECT_TRUE(st.ok()) << name << ": " << st.error().message();
  }
}

TEST(LoginResponseRead, UserFieldsAreAllRequired) {
  // Carries one member too many, `role`, which is ignored as in the other records.
  const std::string ok =
      R"({"user":{"id":1,"name":"Ana","email":"a@x","email_verified":true,"created_at":"t","role":"x"},"token":"tok"})";
  auto r = parse_login_response(ok);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->user.name, "Ana");
  EXPECT_TRUE(r->user.email_verified);
  EXPECT_EQ(r->token, "tok");

  auto no_verified =
      parse_login_response(R"({"user":{"id":1,"name":"A","email":"e","created_at":"t"},"token":"x"})");
  ASSERT_FALSE(no_verified.ok());
  // Column 56 is the closing brace of the inner `user` object, not the end of the text: a missing
  // member is reported where its own object ends.
  EXPECT_EQ(no_verified.error().message(), "missing field `email_verified` at line 1 column 56");

  auto string_verified = parse_login_response(
      R"({"user":{"id":1,"name":"A","email":"e","email_verified":"yes","created_at":"t"},"token":"x"})");
  ASSERT_FALSE(string_verified.ok());
  // A string is not converted, not even "yes"; column 57 is where the value starts.
  EXPECT_EQ(string_verified.error().message(),
            "invalid type: string \"yes\", expected a boolean at line 1 column 57");

  // Here the outer object is the incomplete one, so the position is the last of its 13 characters.
  EXPECT_EQ(parse_login_response(R"({"token":"x"})").error().message(),
            "missing field `user` at line 1 column 13");
}

}  // namespace
}  // namespace tarrydex::api
