// ApiClient against a scripted local server: the exact requests, every
// status row of every operation, the body cut, and the transport failures.
#include "api/client.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "net/curl_transport.hpp"
#include "net/fake_transport.hpp"
#include "net/url.hpp"
#include "support/process.hpp"
#include "support/scripted_server.hpp"

namespace tarrydex::api {
namespace {

using testing::RecordedRequest;
using testing::ScriptedServer;

// Holds the six members an idea cannot do without, so a test that wraps it in `data` can fail
// through the status or the envelope but not through the idea itself.
const std::string kIdea =
    R"({"id":1,"uuid":"0b6f8c1e-0000-4000-8000-000000000001","userId":3,"content":"c","createdAt":"t","updatedAt":"t"})";
// The token differs from the "tok" most clients here are built with, so a test that reads it back
// knows it came from the answer.
const std::string kLogin =
    R"({"user":{"id":1,"name":"Ana","email":"a@x.test","email_verified":false,"created_at":"t"},"token":"new-token"})";

// A server that answers every request with one status and body.
struct Canned {
  // Not explicit, and with defaults for body and location, so table rows can write an answer as
  // `{401}` or `{200, list_body}`.
  Canned(int s, std::string b = {}, std::string l = {})
      : status(s), body(std::move(b)), location(std::move(l)) {}
  int status;
  std::string body;
  std::string location;
};

// The handler holds its own copy of the answer. Callers often pass a temporary such as
// `canned({418, "x"})`, which is gone by the time the server answers its first request.
ScriptedServer::Handler canned(const Canned& c) {
  return [c](const httplib::Request&, httplib::Response& res) {
    res.status = c.status;
    // A Location header goes out only when one was given, so rows about plain statuses carry no
    // empty header.
    if (!c.location.empty()) res.set_header("Location", c.location);
    if (!c.body.empty()) res.set_content(c.body, "application/json");
  };
}

enum class Op { List, Search, Show, Complete, Login, Logout };
// The switch has no default, which lets the compiler warn when an operation is added to Op without
// a label here. The return after it serves values outside the enumeration.
const char* name(Op op) {
  switch (op) {
    case Op::List:
      return "list";
    case Op::Search:
      return "search";
    case Op::Show:
      return "show";
    case Op::Complete:
      return "complete";
    case Op::Login:
      return "login";
    case Op::Logout:
      return "logout";
  }
  return "";
}

// A client with a transport of its own, as a command has one: its
// connections close with it, so a scripted server can stop at once.
struct OwnedClient {
  // Declared before the client because members are destroyed in reverse order: the client goes
  // first, then the transport it was created with. The pointer also keeps the transport at one
  // address when this struct is moved.
  std::unique_ptr<net::CurlTransport> transport;
  ApiClient client;
};

// Puts the transport on the heap, so the reference handed to ApiClient::create stays valid when
// ownership moves on to another holder.
std::unique_ptr<net::CurlTransport> curl() {
  return std::make_unique<net::CurlTransport>(std::move(net::CurlTransport::create()).value());
}

// A client from arguments the test knows to be sound.
OwnedClient client_for(std::string base_url, std::optional<std::string> token, const ApiLimits& limits = {}) {
  auto transport = curl();
  // The client is built from `*transport` before the pointer is moved into the result. Moving a
  // unique_ptr leaves the object where it is, so the order is sound.
  auto client = ApiClient::create(std::move(base_url), std::move(token), *transport, limits);
  // ADD_FAILURE rather than an ASSERT macro: the fatal ones return without a value and cannot be
  // used in a function that returns something.
  if (!client.ok()) ADD_FAILURE() << client.error().report();
  return OwnedClient{std::move(transport), std::move(client).value()};
}

// Runs one operation and returns its error, or nullopt on success.
std::optional<Error> call(ApiClient& c, Op op) {
  // Brings the different result types of the operations down to one optional error. It takes the
  // result by value so that the error can be moved out.
  auto err = [](auto r) -> std::optional<Error> {
    if (r.ok()) return std::nullopt;
    return std::move(r).error();
  };
  // The arguments are fixed because callers of this function look at how an answer is treated. The
  // exact requests are checked by a test that calls the methods directly.
  switch (op) {
    case Op::List:
      return err(c.list_ideas());
    case Op::Search:
      return err(c.search_ideas("q"));
    case Op::Show:
      return err(c.show_idea("0b6f8c1e"));
    case Op::Complete:
      return err(c.toggle_complete("0b6f8c1e"));
    case Op::Login:
      return err(c.login("a@x.test", "pw"));
    case Op::Logout:
      return err(c.logout());
  }
  return std::nullopt;
}

constexpr auto kUnauthorized = ApiErrorKind::Unauthorized;
constexpr auto kRateLimited = ApiErrorKind::RateLimited;
constexpr auto kNotFound = ApiErrorKind::NotFound;
constexpr auto kValidation = ApiErrorKind::ValidationError;
constexpr auto kNetwork = ApiErrorKind::NetworkError;
constexpr auto kServer = ApiErrorKind::ServerError;

// Pins the texts a user sees, together with the status and URL helpers that the other expectations
// in this file build on.
TEST(ApiErrorMessages, DisplayedTexts) {
  EXPECT_EQ(api_error(kUnauthorized).message(), "Unauthorized \u2014 please run `tarrydex login`");
  EXPECT_EQ(api_error(kRateLimited).message(), "Rate limited \u2014 please wait a moment and try again");
  EXPECT_EQ(api_error(kNotFound).message(), "Not found");
  EXPECT_EQ(api_error(kValidation, "x").message(), "Validation error: x");
  EXPECT_EQ(api_error(kNetwork, "x").message(), "Network error: x");
  EXPECT_EQ(api_error(kServer, "x").message(), "Server error: x");
  // Adding context changes the displayed message but must keep the kind, since callers branch on
  // it after wrapping.
  EXPECT_TRUE(api_error(kNotFound).context("outer").is_api(kNotFound));
  EXPECT_EQ(net::status_text(500), "500 Internal Server Error");
  EXPECT_EQ(net::status_text(299), "299 <unknown status code>");
  // Form encoding turns a space into `+` and works on UTF-8 bytes, so é becomes the two escapes
  // %C3%A9. Here `~` is escaped while `*-._` stay as they are.
  EXPECT_EQ(net::url::form_encode("a b&c=d/é*-._~"), "a+b%26c%3Dd%2F%C3%A9*-._%7E");
  EXPECT_EQ(net::url::path_segment("0b6f8c1e-0000-4000"), "0b6f8c1e-0000-4000");
  // In a path a space becomes %20, not `+`. The slash, question mark and hash are escaped so that
  // a hostile id stays one segment and cannot start a query or a fragment.
  EXPECT_EQ(net::url::path_segment("../a/b?c#d%e f"), "..%2Fa%2Fb%3Fc%23d%25e%20f");
  // A segment that is nothing but `..` or `.` would read as a step in the path, so its dots are
  // escaped too. In the longer `..%2Fa` case above they may stay.
  EXPECT_EQ(net::url::path_segment(".."), "%2E%2E");
  EXPECT_EQ(net::url::path_segment("."), "%2E");
}

// Every operation under every status that has a row of its own, plus the
// catch-all. A null kind means success.
TEST(ApiClientStatus, EachRowOfEachOperation) {
  struct Row {
    Op op;
    Canned answer;
    std::optional<ApiErrorKind> kind;
    std::string message;  // the whole displayed message, when it is fixed
  };
  // The body is 122 bytes long, which matters for the 201 row below: `substr(0, 200)` is then the
  // whole text.
  const std::string list_body = R"({"data":[)" + kIdea + "]}";
  const std::string one_body = R"({"data":)" + kIdea + "}";
  // The same status can mean different things. A 401 is Unauthorized except at login, where it is
  // a server error with its body. A 404 is NotFound only for the two operations that name one
  // idea. A 403 has its own advice only for completing. Logout succeeds even on 500. A 2xx other
  // than 200, such as 201 or 204, falls to the catch-all.
  const std::vector<Row> rows = {
      {Op::List, {200, list_body}, std::nullopt, ""},
      {Op::Search, {200, list_body}, std::nullopt, ""},
      {Op::Show, {200, one_body}, std::nullopt, ""},
      {Op::Complete, {200, one_body}, std::nullopt, ""},
      {Op::Login, {200, kLogin}, std::nullopt, ""},
      {Op::Logout, {500, "boom"}, std::nullopt, ""},
      {Op::Logout, {401}, std::nullopt, ""},
      {Op::List, {401, "x"}, kUnauthorized, "Unauthorized \u2014 please run `tarrydex login`"},
      {Op::Search, {401}, kUnauthorized, ""},
      {Op::Show, {401}, kUnauthorized, ""},
      {Op::Complete, {401}, kUnauthorized, ""},
      {Op::Login, {401, "nope"}, kServer, "Server error: 401 Unauthorized: nope"},
      {Op::List, {429}, kRateLimited, "Rate limited \u2014 please wait a moment and try again"},
      {Op::Search, {429}, kRateLimited, ""},
      {Op::Show, {429}, kRateLimited, ""},
      {Op::Complete, {429}, kRateLimited, ""},
      {Op::Login, {429}, kRateLimited, ""},
      {Op::List, {403, "denied"}, kServer, "Server error: 403 Forbidden: denied"},
      {Op::Show, {403, "denied"}, kServer, "Server error: 403 Forbidden: denied"},
      {Op::Complete,
       {403, "denied"},
       kServer,
       "Server error: Token missing ideas:complete ability. Run `tarrydex logout && tarrydex login` to "
       "refresh."},
      {Op::Show, {404, "gone"}, kNotFound, "Not found"},
      {Op::Complete, {404}, kNotFound, "Not found"},
      {Op::Search, {404, "gone"}, kServer, "Server error: 404 Not Found: gone"},
      {Op::List, {404, "gone"}, kServer, "Server error: 404 Not Found: gone"},
      {Op::Complete, {204}, kServer, "Server error: 204 No Content: "},
      {Op::List, {201, list_body}, kServer, "Server error: 201 Created: " + list_body.substr(0, 200)},
      {Op::Show, {599, "odd"}, kServer, "Server error: 599 <unknown status code>: odd"},
      {Op::Login, {422, R"({"message":"Wrong password"})"}, kValidation, "Validation error: Wrong password"},
      {Op::Login, {422, R"({"message":5})"}, kValidation, "Validation error: Invalid credentials"},
      {Op::Login, {422, R"({"errors":{}})"}, kValidation, "Validation error: Invalid credentials"},
      {Op::Login, {422, "not json"}, kValidation, "Validation error: Invalid credentials"},
      {Op::Login, {422, R"(["message"])"}, kValidation, "Validation error: Invalid credentials"},
      {Op::Login, {500, "oops"}, kServer, "Server error: 500 Internal Server Error: oops"},
      {Op::List, {422, "x"}, kServer, "Server error: 422 Unprocessable Entity: x"},
  };
  for (const auto& row : rows) {
    // A fresh server per row keeps the request count to that row. It is declared before the
    // client, so the client's connections close before the server stops.
    ScriptedServer server(canned(row.answer));
    OwnedClient client_owned = client_for(server.origin() + "/api", "tok");
    ApiClient& client = client_owned.client;
    auto e = call(client, row.op);
    const std::string label = std::string(name(row.op)) + " " + std::to_string(row.answer.status);
    // Exactly one request, also after 429 and the 5xx rows: the client does not retry by itself.
    EXPECT_EQ(server.requests().size(), 1u) << label;
    if (!row.kind) {
      // The streamed text is evaluated only when the check fails, so `e->message()` is never
      // reached on an empty optional.
      EXPECT_FALSE(e.has_value()) << label << ": " << e->message();
      continue;
    }
    // Fatal, because the checks after it dereference the error.
    ASSERT_TRUE(e.has_value()) << label;
    EXPECT_EQ(e->api_kind(), row.kind) << label << ": " << e->message();
    // An empty message means the row pins the kind alone; the full text is then covered by another
    // row of the same kind.
    if (!row.message.empty()) {
      EXPECT_EQ(e->message(), row.message) << label;
    }
  }
}

TEST(ApiClientStatus, SuccessPayloadsAreDecoded) {
  // Answers by path: the login record, two ideas for the list, and a single idea for anything
  // else, whatever id was asked for.
  ScriptedServer server([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/api/login")
      res.set_content(kLogin, "application/json");
    else if (req.path == "/api/ideas")
      res.set_content(R"({"data":[)" + kIdea + "," + kIdea + "]}", "application/json");
    else
      res.set_content(R"({"data":)" + kIdea + "}", "application/json");
  });
  OwnedClient client_owned = client_for(server.origin() + "/api", "tok");
  ApiClient& client = client_owned.client;
  auto list = client.list_ideas();
  ASSERT_TRUE(list.ok()) << list.error().message();
  // Both entries are the same idea, so this also shows that the list is passed on without removing
  // duplicates.
  EXPECT_EQ(list->size(), 2u);
  auto one = client.show_idea("0b6f");
  ASSERT_TRUE(one.ok());
  // The request named a short prefix; the full uuid can only have come from the decoded answer.
  EXPECT_EQ(one->uuid(), "0b6f8c1e-0000-4000-8000-000000000001");
  auto login = client.login("a@x.test", "pw");
  ASSERT_TRUE(login.ok());
  EXPECT_EQ(login->token, "new-token");
  EXPECT_EQ(login->user.name, "Ana");
}

TEST(ApiClientStatus, UndecodableBodiesGiveTheParseMessageWithTheReaderError) {
  struct Row {
    Op op;
    std::string body;
    std::string message;
  };
  // Each body breaks in its own way: cut off in the middle, without `data`, with a list where one
  // idea belongs, with an idea that lacks members, and with a login that lacks its user.
  const std::vector<Row> rows = {
      {Op::List, "{\"data\":", "Failed to parse ideas response"},
      {Op::Search, R"({"ideas":[]})", "Failed to parse search response"},
      {Op::Show, R"({"data":[]})", "Failed to parse idea response"},
      {Op::Complete, R"({"data":{"id":1}})", "Failed to parse complete response"},
      {Op::Login, R"({"token":"x"})", "Failed to parse login response"},
  };
  for (const auto& row : rows) {
    ScriptedServer server(canned({200, row.body}));
    OwnedClient client_owned = client_for(server.origin() + "/api", "tok");
    ApiClient& client = client_owned.client;
    auto e = call(client, row.op);
    ASSERT_TRUE(e.has_value()) << row.body;
    EXPECT_EQ(e->message(), row.message);
    // Having no kind tells callers that the service did answer with success but the content could
    // not be read.
    EXPECT_FALSE(e->api_kind().has_value()) << "parse failures are not ApiErrors";
    // Guards the `back()` below, which must not be called on an empty list.
    ASSERT_FALSE(e->causes().empty());
    EXPECT_NE(e->causes().back().find(" at line 1 column "), std::string::npos) << e->causes().back();
  }
  // The missing member is named by the innermost cause.
  ScriptedServer server(canned({200, R"({"ideas":[]})"}));
  OwnedClient owned = client_for(server.origin() + "/api", "tok");
  auto e = *call(owned.client, Op::List);
  // Column 12 is the closing brace of `{"ideas":[]}`, the point where the object ends and `data`
  // is known to be missing.
  EXPECT_EQ(e.causes().back(), "missing field `data` at line 1 column 12");
}

TEST(ApiClientStatus, BodyThatBreaksOffIsAReadFailure) {
  ScriptedServer server([](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    // Announces 1000 bytes but delivers 9: the first call writes `{"data":[`, and the second, at
    // offset 9, returns false, which makes the server drop the connection.
    res.set_content_provider(
        1000, "application/json",
        [](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset > 0) return false;  // drop the connection half way
          sink.write("{\"data\":[", 9);
          return true;
        },
        nullptr);
  });
  OwnedClient client_owned = client_for(server.origin() + "/api", "tok");
  ApiClient& client = client_owned.client;
  auto r = client.list_ideas();
  ASSERT_FALSE(r.ok());
  // The status line said 200, so a break in the body is reported under the same heading as a body
  // that does not decode, and not as a NetworkError.
  EXPECT_EQ(r.error().message(), "Failed to parse ideas response");
  EXPECT_FALSE(r.error().api_kind().has_value());
  // At least two causes must lie under the heading, so the detail of the broken transfer is not
  // lost.
  EXPECT_GE(r.error().causes().size(), 2u);
}

TEST(ApiClientStatus, CatchAllCutsTheBodyAtTwoHundredBytesOnACharacterBoundary) {
  const std::string ascii(1000, 'x');
  // Counting from 0, the two bytes of é are 199 and 200. A cut at 200 would keep half the
  // character, so the expected text stops after 199 bytes.
  const std::string straddling =
      std::string(199, 'a') + "\u00e9" + std::string(50, 'b');  // é at bytes 199-200
  const std::string invalid = std::string(10, 'a') + "\xff" + "z";
  struct Row {
    std::string body;
    std::string expected_cut;
  };
  // The third row ends its é exactly at byte 200 and keeps it, which shows that the cut does not
  // step back without need. In the last row the byte that is not UTF-8 becomes U+FFFD and the z
  // after it survives.
  for (const Row& row : {Row{ascii, ascii.substr(0, 200)}, Row{straddling, std::string(199, 'a')},
                         Row{std::string(198, 'a') + "\u00e9", std::string(198, 'a') + "\u00e9"},
                         Row{invalid, std::string(10, 'a') + "\uFFFDz"}}) {
    ScriptedServer server(canned({500, row.body}));
    OwnedClient client_owned = client_for(server.origin() + "/api", "tok");
    ApiClient& client = client_owned.client;
    auto e = call(client, Op::List);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->message(), "Server error: 500 Internal Server Error: " + row.expected_cut);
  }
}

TEST(ApiClientRequests, ExactMethodsTargetsHeadersAndBodies) {
  // A status without a row of its own: the requests are what counts here, so the results of the
  // first six calls are dropped.
  ScriptedServer server(canned({418, "x"}));
  OwnedClient client_owned = client_for(server.origin() + "/api", "s3cret-token");
  ApiClient& client = client_owned.client;
  (void)client.list_ideas();
  (void)client.search_ideas("tea & biscuits/é");
  (void)client.show_idea("0b6f8c1e-0000");
  (void)client.toggle_complete("0b6f8c1e-0000-4000-8000-000000000001");
  (void)client.show_idea("../x?y=1#z%");
  (void)client.login("ana@example.test", "p\"w\\d");
  // Logout reports success even on 418, unlike the calls before it.
  ASSERT_TRUE(client.logout().ok());

  const auto reqs = server.requests();
  // Fatal, since the loop below indexes `expected` by the position in `reqs`.
  ASSERT_EQ(reqs.size(), 7u);
  // Listed in the order of the calls above. The search text is form-encoded, while an id is
  // encoded as one path segment, so `../x?y=1#z%` cannot climb out of `/api/ideas`.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"GET", "/api/ideas"},
      {"GET", "/api/ideas/search?q=tea+%26+biscuits%2F%C3%A9"},
      {"GET", "/api/ideas/0b6f8c1e-0000"},
      {"POST", "/api/ideas/0b6f8c1e-0000-4000-8000-000000000001/complete"},
      {"GET", "/api/ideas/..%2Fx%3Fy%3D1%23z%25"},
      {"POST", "/api/login"},
      {"POST", "/api/logout"},
  };
  for (std::size_t i = 0; i < reqs.size(); ++i) {
    const RecordedRequest& r = reqs[i];
    EXPECT_EQ(r.method, expected[i].first) << i;
    EXPECT_EQ(r.target, expected[i].second) << i;
    // `header` gives a null pointer for a header that was not sent, so presence is asserted before
    // the value is read.
    ASSERT_NE(r.header("Accept"), nullptr) << i;
    EXPECT_EQ(*r.header("Accept"), "*/*");
    EXPECT_EQ(r.header("User-Agent"), nullptr) << i;
    EXPECT_EQ(r.header("Accept-Encoding"), nullptr) << i;
    // Without an Expect header the body goes out at once, with no wait for an interim answer from
    // the server.
    EXPECT_EQ(r.header("Expect"), nullptr) << i;
    const bool is_login = expected[i].second == "/api/login";
    if (is_login) {
      EXPECT_EQ(r.header("Authorization"), nullptr) << "login never sends the token";
      ASSERT_NE(r.header("Content-Type"), nullptr);
      EXPECT_EQ(*r.header("Content-Type"), "application/json");
      // The members are in alphabetical order, and the quote and the backslash of the password
      // `p"w\d` are escaped.
      EXPECT_EQ(r.body, R"({"client_type":"cli","email":"ana@example.test","password":"p\"w\\d"})");
    } else {
      ASSERT_NE(r.header("Authorization"), nullptr) << i;
      EXPECT_EQ(*r.header("Authorization"), "Bearer s3cret-token");
      EXPECT_EQ(r.header("Content-Type"), nullptr) << i;
      // Completing and logging out are POST requests too, yet they carry neither a body nor a
      // content type.
      EXPECT_EQ(r.body, "");
    }
  }
}

TEST(ApiClientRequests, BaseUrlIsUsedVerbatim) {
  ScriptedServer server(canned({200, R"({"data":[]})"}));
  OwnedClient client_owned = client_for(server.origin() + "/api/", "tok");
  ApiClient& client = client_owned.client;
  ASSERT_TRUE(client.list_ideas().ok());
  ASSERT_EQ(server.requests().size(), 1u);
  // The client appends `/ideas` to the base as given, so a base that ends in a slash yields two in
  // a row.
  EXPECT_EQ(server.requests()[0].target, "/api//ideas");
}

TEST(ApiClientRequests, RedirectIsNotFollowed) {
  // The Location points back at this same server, so a followed redirect would show up as a second
  // recorded request.
  ScriptedServer server(canned({302, "", "/api/elsewhere"}));
  OwnedClient client_owned = client_for(server.origin() + "/api", "tok");
  ApiClient& client = client_owned.client;
  auto e = call(client, Op::List);
  ASSERT_TRUE(e.has_value());
  EXPECT_TRUE(e->is_api(kServer));
  // `rfind(text, 0) == 0` tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(e->message().rfind("Server error: 302 Found: ", 0), 0u) << e->message();
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(ApiClientRequests, NothingIsSentWithoutATokenOrWithALineEndInIt) {
  // The server would answer any request with a valid 200, so a request that slipped through would
  // turn up both as a success and in the list checked at the end.
  ScriptedServer server(canned({200, R"({"data":[]})"}));
  OwnedClient anonymous_owned = client_for(server.origin() + "/api", std::nullopt);
  ApiClient& anonymous = anonymous_owned.client;
  // Login is left out because it is the one operation that works without a token.
  for (Op op : {Op::List, Op::Search, Op::Show, Op::Complete, Op::Logout}) {
    auto e = call(anonymous, op);
    ASSERT_TRUE(e.has_value()) << name(op);
    EXPECT_TRUE(e->is_api(kUnauthorized)) << name(op);
  }
  // A token that cannot be a header value is refused when the client is
  // built, not taken for a network failure on every request.
  struct Case {
    std::string token;
    const char* message;
  };
  // The length is given for the NUL case because a string built from the bare literal would end
  // after "abc".
  const Case cases[] = {
      {"abc\r\nX-Injected: 1", "The stored token holds a line end; run `tarrydex login` again"},
      {"abc\ndef", "The stored token holds a line end; run `tarrydex login` again"},
      {"abc\rdef", "The stored token holds a line end; run `tarrydex login` again"},
      {std::string("abc\0def", 7), "The stored token holds a NUL byte; run `tarrydex login` again"},
  };
  for (const auto& c : cases) {
    auto transport = curl();
    auto broken = ApiClient::create(server.origin() + "/api", c.token, *transport);
    ASSERT_FALSE(broken.ok()) << c.message;
    // `report()` is the form printed for the user: the prefix, the message and a final line break.
    EXPECT_EQ(broken.error().report(), std::string("Error: ") + c.message + "\n");
    // No kind is set, so callers do not take a damaged token for an expired login or a network
    // problem.
    EXPECT_FALSE(broken.error().api_kind().has_value());
  }
  EXPECT_TRUE(server.requests().empty());
}

// Below the client, the transport itself never puts such a value on the
// wire: the request fails before anything is sent.
TEST(HttpTransport, HeaderValuesWithLineEndsOrNulAreNeverSent) {
  ScriptedServer server(canned({200, R"({"data":[]})"}));
  auto transport = curl();
  // Used through the base interface, the same one ApiClient::create accepts.
  net::Transport& client = *transport;
  const std::string values[] = {"abc\r\nX-Injected: 1", "abc\ndef", "abc\rdef", std::string("abc\0def", 7)};
  for (const std::string& value : values) {
    net::Request req;
    req.method = "GET";
    req.url = server.origin() + "/api/ideas";
    req.headers.emplace_back("Authorization", "Bearer " + value);
    auto sent = client.send(req, net::Policy{});
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().message().find("abc"), std::string::npos)
        << "the value must not leak into messages";
  }
  EXPECT_TRUE(server.requests().empty());
}

// A large answer of announced length lands in a buffer advised for huge
// pages: it must still arrive byte for byte, keep the spare bytes the JSON
// reader parses in place with, and still be refused whole past the cap.
TEST(HttpTransport, LargeAnnouncedBodyArrivesWholeAndPaddedOrIsRefusedPastTheCap) {
  std::string body(9u << 20, '\0');
  // 7 and 26 share no factor, so the pattern runs through all letters, and it shifts by one every
  // 4093 bytes. A block that lands 4096 bytes off therefore differs: its letters are 21 or 22
  // places away.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
  ScriptedServer server(canned({200, body}));
  auto transport = curl();
  net::Request req;
  req.method = "GET";
  req.url = server.origin() + "/api/ideas";
  struct Row {
    std::uint64_t cap;
    bool refused;
  };
  // A body exactly as large as the cap is accepted; with a cap one byte lower it is refused.
  for (const Row& row : {Row{body.size(), false}, Row{body.size() - 1, true}}) {
    net::Policy policy;
    policy.body_cap = row.cap;
    auto sent = transport->send(req, policy);
    // The send itself counts as successful even past the cap. The breach is told in `body_error`,
    // next to a status that is still valid.
    ASSERT_TRUE(sent.ok()) << sent.error().report();
    EXPECT_EQ(sent->status, 200);
    if (row.refused) {
      EXPECT_EQ(sent->body_error, net::body_cap_error(row.cap));
      // Nothing partial is left behind that a caller could mistake for the answer.
      EXPECT_TRUE(sent->body.empty());
      continue;
    }
    EXPECT_FALSE(sent->body_error);
    ASSERT_EQ(sent->body.size(), body.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print 9 MiB of text twice.
    EXPECT_TRUE(sent->body == body);
    // The spare bytes lie beyond the size but within the capacity, so the reader can use them
    // without another copy.
    EXPECT_GE(sent->body.capacity(), body.size() + net::kBodyPadding);
  }
}

// A loopback port on which nothing accepts connections: bound, not listening.
struct ClosedPort {
  int fd = -1;
  // Stays 0 when the socket could not be set up; the tests assert on it before they use the port.
  int port = 0;
  ClosedPort() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The address leaves the port at 0, so the kernel picks a free one and getsockname tells
    // which.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port = ntohs(addr.sin_port);
    }
  }
  // The socket stays bound for the life of the object, which keeps another program from taking the
  // port and accepting the connection.
  ~ClosedPort() { ::close(fd); }
};

TEST(ApiClientTransport, RefusedConnectionIsANetworkErrorButLogoutSucceeds) {
  ClosedPort closed;
  ASSERT_GT(closed.port, 0);
  OwnedClient client_owned = client_for("http://127.0.0.1:" + std::to_string(closed.port) + "/api", "tok");
  ApiClient& client = client_owned.client;
  for (Op op : {Op::List, Op::Search, Op::Show, Op::Complete, Op::Login}) {
    auto e = call(client, op);
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(e->is_api(kNetwork)) << e->message();
    EXPECT_EQ(e->message().rfind("Network error: ", 0), 0u);
    // The first letter is left out so that both "Connect" and "connect" match.
    EXPECT_NE(e->message().find("onnect"), std::string::npos) << e->message();
    // The message has to fit on one line of output.
    EXPECT_EQ(e->message().find('\n'), std::string::npos);
  }
  // The same dead port: logout must not fail because the service cannot be reached.
  EXPECT_TRUE(client.logout().ok());

  // An unusable base URL is not refused when the client is built; it surfaces on the first call,
  // as a network error.
  OwnedClient bad_owned = client_for("ht!tp:/nowhere", "tok");
  auto bad_url = call(bad_owned.client, Op::List);
  ASSERT_TRUE(bad_url.has_value());
  EXPECT_TRUE(bad_url->is_api(kNetwork)) << bad_url->message();
}

// A loopback port whose listen queue is full: the kernel drops further
// connection attempts, so a client's connect hangs until its own time-out.
struct FullListenQueue {
  ClosedPort listener;
  std::vector<int> fillers;
  FullListenQueue() {
    // Listening on the bound socket turns the refusing port into one that queues, with the
    // smallest backlog that can be asked for.
    if (listener.port == 0 || ::listen(listener.fd, 0) != 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(listener.port));
    // Even a backlog of 0 leaves room for a connection on Linux, so several are opened to be sure
    // the queue is full.
    for (int i = 0; i < 4; ++i) {
      // Non-blocking, because connects beyond the queue would otherwise hang this constructor.
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      // Kept open until the destructor, since the waiting connections are what holds the queue
      // full.
      fillers.push_back(fd);
    }
    ::usleep(200 * 1000);
  }
  ~FullListenQueue() {
    for (int fd : fillers) ::close(fd);
  }
};

// A connection that is never accepted ends at the connect limit, long
// before the total one; the limit is the test's own, so it takes half a
// second rather than the program's ten.
TEST(ApiClientTransport, ConnectGivesUpAtItsLimit) {
  using namespace std::chrono_literals;
  FullListenQueue full;
  ASSERT_GT(full.listener.port, 0);
  OwnedClient client_owned = client_for("http://127.0.0.1:" + std::to_string(full.listener.port) + "/api",
                                        "tok", {.connect = 500ms, .total = 30s});
  ApiClient& client = client_owned.client;
  // A steady clock, so that an adjustment of the system time cannot distort the measurement.
  const auto start = std::chrono::steady_clock::now();
  auto e = call(client, Op::List);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(e.has_value());
  EXPECT_TRUE(e->is_api(kNetwork)) << e->message();
  // The lower bound shows that the call really waited and was not refused at once; it sits a
  // little under 0.5 s to allow for timer rounding.
  EXPECT_GE(seconds, 0.45) << e->message();
  EXPECT_LT(seconds, 5.0) << e->message();  // the program's own 10 s would fail here
}

// The limits every call of the program states, unless a caller gives its
// own: 10 s to connect, 30 s in all, 256 MiB of body.
TEST(ApiClientTransport, EveryCallStatesTheProgramsLimits) {
  using namespace std::chrono_literals;
  // Records the policy handed over with each request, so the limits can be read without waiting
  // for them.
  net::FakeTransport fake;
  auto client = ApiClient::create("https://svc.test/api", "tok", fake);
  ASSERT_TRUE(client.ok());
  (void)client->list_ideas();
  (void)client->toggle_complete("0b6f8c1e");
  // One GET and one POST, so both kinds of request are covered.
  ASSERT_EQ(fake.policies().size(), 2u);
  for (const net::Policy& p : fake.policies()) {
    EXPECT_EQ(p.connect_timeout, 10s);
    EXPECT_EQ(p.total_timeout, 30s);
    EXPECT_EQ(p.body_cap, std::uint64_t{256} << 20);
  }
}

TEST(ApiClientTransport, SelfSignedCertificateIsRefused) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test runs at the same time apart.
  const fs::path dir = fs::temp_directory_path() / ("tarrydex-tls-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string cert = (dir / "cert.pem").string();
  const std::string key = (dir / "key.pem").string();
  auto made = testing::run_process(
      {"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
       "-days", "1", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"},
      testing::current_environment());
  ASSERT_EQ(made.status, 0) << made.err;
  {
    ScriptedServer tls(canned({200, R"({"data":[]})"}), cert, key);
    OwnedClient client_owned = client_for(tls.origin() + "/api", "tok");
    ApiClient& client = client_owned.client;
    auto e = call(client, Op::List);
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(e->is_api(kNetwork)) << e->message();
    // Without this check, any other network failure would pass for a refused certificate.
    EXPECT_NE(e->message().find("certificate"), std::string::npos) << e->message();
    // The handshake ends before HTTP begins, so neither the request nor the token in it reached
    // the server.
    EXPECT_TRUE(tls.requests().empty());
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tarrydex::api
