/*
 * Feeds raw JSON-RPC lines, tool arguments and resource URIs to the MCP layer and compares what
 * comes back with tables of expected results. A line read by read_message yields either a message
 * or a refusal, which the first test flattens to one short string, so that a single comparison
 * covers both outcomes. Tool arguments travel inside a complete tools/call line, because
 * read_tool_call takes the tool's name and the whole line. The tests share no state.
 */
#include "mcp/protocol.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "api/json_walk.hpp"
#include "mcp/tools.hpp"

namespace tarrydex::mcp {
namespace {

TEST(Protocol, ReadsEachKindOfLineAndRefusesWithTheStandardCodes) {
  struct Case {
    const char* line;
    // ID is the raw JSON text, not the decoded value: a string id keeps its quotes and backslash,
    // as in "a\"b", so it can go into an answer unchanged.
    std::string expect;  // "request ID METHOD", "notification METHOD", "response ID" or "error CODE ID"
  };
  // Text that is no JSON gives -32700; well-formed JSON that is no acceptable message, a batch
  // array included, gives -32600. A refusal repeats the id where it can: version "1.0" with id 3
  // is refused as 3, but the fractional id 1.5 is itself unacceptable and becomes null. Without a
  // method, an id with a result is a response, and an id alone is refused.
  const std::array<Case, 14> cases = {{
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "request 1 ping"},
      {R"({"method":"tools/list","params":{},"id":"a\"b","jsonrpc":"2.0"})", R"(request "a\"b" tools/list)"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "notification notifications/initialized"},
      {R"({"jsonrpc":"2.0","id":5,"result":{}})", "response 5"},
      {R"({"jsonrpc":"2.0","id":1,"method":"x","extra":[1,{"deep":true}]})", "request 1 x"},
      {R"({"jsonrpc":"2.0","id":1,"method":)", "error -32700 null"},
      {"not json", "error -32700 null"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", "error -32600 null"},
      {R"("just a string")", "error -32600 null"},
      {R"({"jsonrpc":"1.0","id":3,"method":"ping"})", "error -32600 3"},
      {R"({"id":3,"method":"ping"})", "error -32600 3"},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", "error -32600 null"},
      {R"({"jsonrpc":"2.0","id":7,"method":12})", "error -32600 7"},
      {R"({"jsonrpc":"2.0","id":7})", "error -32600 7"},
  }};
  for (const Case& c : cases) {
    const auto read = read_message(c.line);
    std::string got;
    if (const auto* m = std::get_if<Message>(&read)) {
      switch (m->kind) {
        case Message::Kind::Request:
          got = "request " + m->id + " " + m->method;
          break;
        case Message::Kind::Notification:
          got = "notification " + m->method;
          break;
        case Message::Kind::Response:
          got = "response " + m->id;
          break;
      }
    } else {
      const auto& r = std::get<Refusal>(read);
      got = "error " + std::to_string(static_cast<int>(r.code)) + " " + r.id;
    }
    EXPECT_EQ(got, c.expect) << c.line;
  }
}

TEST(Protocol, AnswersWithTheClientsVersionWhenItSpeaksIt) {
  EXPECT_EQ(negotiate_version("2025-11-25"), "2025-11-25");
  EXPECT_EQ(negotiate_version("2025-06-18"), "2025-06-18");
  EXPECT_EQ(negotiate_version("2025-03-26"), "2025-03-26");
  // A version outside the three above, or an empty one, is no error: the answer offers 2025-11-25.
  EXPECT_EQ(negotiate_version("2030-01-01"), "2025-11-25");
  EXPECT_EQ(negotiate_version(""), "2025-11-25");
}

TEST(Protocol, ResponsesAreOneLineOfJsonWithTheMessageEscaped) {
  // The id goes in as ready JSON, quotes included, while the message is plain text that gets
  // escaped here. Its own newline becomes \n, so the only real one ends the line.
  EXPECT_EQ(error_line("\"x\"", ErrorCode::MethodNotFound, "Method not found: a\"\n"),
            "{\"jsonrpc\":\"2.0\",\"id\":\"x\",\"error\":{\"code\":-32601,\"message\":\"Method not found: "
            "a\\\"\\n\"}}\n");
  const std::string listing = tools_listing();
  // The listing is embedded in a response line, and a raw newline in it would split that response
  // in two.
  EXPECT_EQ(listing.find('\n'), std::string::npos);
  EXPECT_FALSE(json::syntax_error(listing)) << listing;
  EXPECT_FALSE(json::syntax_error(result_line("1", listing)));
}

TEST(Tools, ArgumentsAreCheckedAndNamedWhenWrong) {
  // Splices args in as raw JSON, so a case can pass null or an array too. They stand before the
  // name, so reading them must not depend on having met the name first.
  const auto call = [](const char* tool, const std::string& args) {
    return read_tool_call(tool, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"arguments":)" +
                                    args + R"(,"name":")" + tool + "\"}}");
  };
  auto list =
      call("list_ideas",
           R"({"sort":"newest","limit":3,"priority":["high","none"],"state":"open","since":"2026-01-31"})");
  ASSERT_TRUE(list) << list.error().message();
  const auto& l = std::get<ListIdeas>(*list);
  EXPECT_EQ(l.sort, domain::SortOrder::Newest);
  EXPECT_EQ(l.limit, 3u);
  EXPECT_EQ(l.filter.priorities, (std::vector<std::string>{"high", "none"}));
  EXPECT_EQ(l.filter.since, "2026-01-31");
  // A null in place of the arguments, or for a single optional one, is accepted and not reported
  // as a wrong type.
  ASSERT_TRUE(call("list_ideas", "null"));
  ASSERT_TRUE(call("list_ideas", R"({"state":null})"));

  struct Bad {
    const char* tool;
    const char* args;
    const char* why;
  };
  // 2026-02-30 has the right shape but is no day of the calendar, so checking the pattern alone
  // would let it through. The limits 0 and "5" fail for different reasons yet share one message.
  const std::array<Bad, 9> bad = {{
      {"list_ideas", R"({"sort":"random"})", "`sort` must be one of: smart, priority, newest, oldest"},
      {"list_ideas", R"({"limit":0})", "`limit` must be a whole number of at least 1"},
      {"list_ideas", R"({"limit":"5"})", "`limit` must be a whole number of at least 1"},
      {"list_ideas", R"({"priority":"high"})", "`priority` must be a list of: high, medium, low, none"},
      {"list_ideas", R"({"due_before":"2026-02-30"})", "`due_before` must be a date, YYYY-MM-DD"},
      {"list_ideas", R"({"colour":"red"})", "unknown argument `colour`"},
      {"search_ideas", R"({"limit":2})", "missing argument `query`"},
      {"set_idea_state", R"({"uuid":"ab","state":"closed"})", "`state` must be one of: open, done"},
      {"show_idea", R"([1])", "the arguments must be an object"},
  }};
  for (const Bad& b : bad) {
    auto got = call(b.tool, b.args);
    ASSERT_FALSE(got) << b.args;
    EXPECT_EQ(got.error().message(), std::string("Invalid arguments for ") + b.tool + ": " + b.why) << b.args;
  }
}

TEST(Tools, OnlyPlainIdeaUrisNameAnIdea) {
  // What follows the prefix must be a nonempty id without a slash or a query, which also rules out
  // "../x".
  EXPECT_EQ(idea_of_uri("tarrydex://idea/bdd640fb-0667"), "bdd640fb-0667");
  for (const char* uri : {"tarrydex://idea/", "tarrydex://idea/a/b", "tarrydex://idea/a?b",
                          "file:///etc/passwd", "tarrydex://idea/../x"}) {
    EXPECT_FALSE(idea_of_uri(uri)) << uri;
  }
}

}  // namespace
}  // namespace tarrydex::mcp
