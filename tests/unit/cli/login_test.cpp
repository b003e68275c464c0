// `login`, `login --with-token` and `logout` in-process: the scripted
// prompts, what is sent, what is stored, and the one line each prints.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include "unit/cli/command_fixture.hpp"

namespace tarrydex::cli::testing {
namespace {

// The body a successful login answers with, and the base the tests cut their variants from by
// searching for exact pieces of text. Changing `"id":1`, the name or the field order here means
// changing those searches and their hard-coded lengths too.
const std::string kAda =
    R"({"user":{"id":1,"name":"Ada Example","email":"ada@tarrydex.test","email_verified":true,)"
    R"("created_at":"2025-01-01T00:00:00Z"},"token":"new-token"})";

// Three outcomes in one comparable value: the token, `nullopt` when none is stored, and a read
// error turned into text. That text equals no expected token, so a failing EXPECT_EQ prints the
// reason.
std::optional<std::string> stored(TestContext& t) {
  auto token = t.tokens().get();
  if (!token) return "<unreadable: " + token.error().message() + ">";
  return *token;
}

// Queues one answer for each of the two prompts, so it must run before `run_login`. The e-mail
// goes through the visible-line queue and the password through the separate password queue.
void script_login(TestContext& t, std::string email, std::string password) {
  t.prompter().lines.push_back(std::move(email));
  t.prompter().passwords.push_back(std::move(password));
}

TEST(LoginCommand, StoresTheTokenAndGreetsTheUserByName) {
  struct Case {
    bool colors;
    std::string body;
    std::string out;
  };
  std::string hostile = kAda;
  hostile.replace(hostile.find("Ada Example"), 11, "Ada\\u001b]0;pwned\\u0007");
  const Case cases[] = {
      {false, kAda, "✓ Logged in as Ada Example\n"},
      {true, kAda, "\x1b[32m\x1b[1m✓\x1b[0m Logged in as \x1b[1mAda Example\x1b[0m\n"},
      {false, hostile, "✓ Logged in as Ada^[]0;pwned^G\n"},
  };
  for (const Case& c : cases) {
    TestContext t({.out_is_terminal = c.colors, .colors = c.colors});
    // A token already in place shows that login replaces it, and gives the Authorization check
    // below something to catch.
    ASSERT_TRUE(t.tokens().store("earlier-token"));
    t.transport().on("POST " + t.url("/login"), reply(200, c.body));
    // The address exactly as typed; an empty password is sent too.
    script_login(t, " ada@tarrydex.test ", "");
    ASSERT_TRUE(run_login({}, t.ctx()));
    EXPECT_EQ(t.out_text(), c.out);
    EXPECT_EQ(t.err_text(), "");
    EXPECT_EQ(t.prompter().asked, (std::vector<std::string>{"Email", "Password: "}));
    EXPECT_EQ(stored(t), "new-token");

    // ASSERT rather than EXPECT: the next line indexes element 0, which must exist.
    ASSERT_EQ(t.transport().requests().size(), 1u);
    const net::Request& sent = t.transport().requests()[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url, t.url("/login"));
    EXPECT_EQ(sent.body, R"({"client_type":"cli","email":" ada@tarrydex.test ","password":""})");
    // Login must not carry the token stored earlier, although one is available.
    for (const auto& [name, value] : sent.headers) EXPECT_NE(name, "Authorization");
    // The account's name and e-mail stay with the cache, for `status`.
    auto cache = t.ctx().open_cache();
    ASSERT_TRUE(cache);
    const auto account = cache->account();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->email, "ada@tarrydex.test");
    // `rfind(..., 0) == 0` is a starts-with test. Only the prefix is compared because the hostile
    // case continues differently after `Ada`.
    EXPECT_EQ(account->name.rfind("Ada", 0), 0u);
  }
}

// The cache holds one account's ideas: a login as another account drops
// the others' ideas and the sync time, a login as the same account keeps
// everything, and a failed login changes nothing.
TEST(LoginCommand, ALoginAsAnotherAccountForgetsItsCachedIdeas) {
  const Idea second = second_account_idea();
  const std::vector<std::string> first_account = fixture_uuids();
  std::vector<std::string> both = first_account;
  // The vectors are compared element by element, so the second account's uuid has to stand first,
  // in the order `cached_uuids` is expected to list them.
  both.insert(both.begin(), std::string(second.uuid()));
  struct Case {
    std::string user_id;
    long status;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"1", 200, first_account},
      {"2", 200, {std::string(second.uuid())}},
      {"3", 200, {}},
      {"3", 422, both},  // not logged in as anyone
  };
  for (const Case& c : cases) {
    ServiceContext t;
    cache_two_accounts(t);
    std::string body = kAda;
    // Swaps the 6 characters `"id":1` for the case's id, so user 2 gets `"id":2` while the rest of
    // the answer is unchanged. The 422 row carries a full user and token as well, so only the
    // status marks it as failed.
    body.replace(body.find("\"id\":1"), 6, "\"id\":" + c.user_id);
    t.answer("POST", "/login", reply(c.status, body));
    script_login(t, "ada@tarrydex.test", "pw");
    EXPECT_EQ(run_login({}, t.ctx()).ok(), c.status == 200) << c.user_id;
    EXPECT_EQ(cached_uuids(t), c.left) << c.user_id;
    // Only the 422 row leaves `both`, so only there must the sync time survive. The cache starts
    // with two accounts' ideas, so even the login as user 1 drops some and is expected to lose the
    // sync time.
    EXPECT_EQ(stored_sync_time(t).has_value(), c.left == both) << c.user_id;
    EXPECT_EQ(t.err_text(), "") << c.user_id;
  }
}

TEST(LoginCommand, AFailedLoginKeepsTheEarlierTokenAndPrintsNothing) {
  std::string nameless = kAda;
  // Cuts exactly 21 characters, the name field with its trailing comma, so the rest is still valid
  // JSON. That answer has status 200 and a token, yet the missing name must make the login fail
  // and leave the earlier token stored.
  nameless.erase(nameless.find(R"("name":"Ada Example",)"), 21);
  struct Case {
    net::FakeTransport::Answer answer;
    std::string message;
  };
  const Case cases[] = {
      {reply(422, R"({"message":"These credentials do not match our records."})"),
       "Validation error: These credentials do not match our records."},
      {reply(422, "{}"), "Validation error: Invalid credentials"},
      {reply(401, "nope"), "Server error: 401 Unauthorized: nope"},
      {reply(429), "Rate limited — please wait a moment and try again"},
      {unreachable(), "Network error: " + kUnreachable},
      {reply(200, nameless), "Failed to parse login response"},
  };
  for (const Case& c : cases) {
    TestContext t;
    ASSERT_TRUE(t.tokens().store("earlier-token"));
    t.transport().on("POST " + t.url("/login"), c.answer);
    script_login(t, "ada@tarrydex.test", "correct horse");
    auto r = run_login({}, t.ctx());
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message(), c.message);
    // The report is the full text shown to the user, so the typed password must not turn up
    // anywhere in it.
    EXPECT_EQ(r.error().report().find("correct horse"), std::string::npos);
    EXPECT_EQ(t.out_text(), "");
    EXPECT_EQ(stored(t), "earlier-token");
  }
}

TEST(LoginCommand, APromptWithoutAnswerSendsNothing) {
  // With false both queues are empty and the e-mail prompt fails first. With true the e-mail is
  // answered and the empty password queue fails the second prompt.
  for (bool email_given : {false, true}) {
    TestContext t;
    if (email_given) t.prompter().lines.push_back("ada@tarrydex.test");
    auto r = run_login({}, t.ctx());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              email_given ? "Failed to read the password" : "Failed to read the e-mail address");
    EXPECT_TRUE(t.transport().requests().empty());
    EXPECT_EQ(stored(t), std::nullopt);
  }
}

// A script hands over a token it already has: one line of standard input,
// stored as it is, without asking or sending anything.
TEST(LoginWithToken, StoresTheFirstLineWithoutItsLineEnd) {
  struct Case {
    std::string input;
    std::optional<std::string> token;  // none: refused with `error`
    std::string error;
  };
  const std::string kEmpty = "No token given: standard input held an empty line";
  const std::string kControl = "The token holds a control character";
  const std::string kSpace = "The token begins or ends with white space";
  // The order of the checks shows in `\ttoken`: a tab is white space too, but the control
  // character is what gets reported. A carriage return is dropped only as part of the line end, so
  // `to\rken` is refused. The NUL case passes its length of 7 because a plain literal would end at
  // the NUL.
  const Case cases[] = {
      {"piped-token\n", "piped-token", ""},
      {"piped-token\r\n", "piped-token", ""},
      {"piped-token", "piped-token", ""},
      {"first\nsecond\n", "first", ""},
      {"inner space\n", "inner space", ""},
      {" spaced token \n", std::nullopt, kSpace},
      {"token \n", std::nullopt, kSpace},
      {"\u00a0token\n", std::nullopt, kSpace},
      {"token\u3000\n", std::nullopt, kSpace},
      {"", std::nullopt, kEmpty},
      {"\n", std::nullopt, kEmpty},
      {"\r\n", std::nullopt, kEmpty},
      {"to\rken\n", std::nullopt, kControl},
      {std::string("to\0ken\n", 7), std::nullopt, kControl},
      {"to\tken\n", std::nullopt, kControl},
      {"\ttoken\n", std::nullopt, kControl},
      {"to\x1b[2Jken\n", std::nullopt, kControl},
      {"to\x7fken\n", std::nullopt, kControl},
      {"to\u0085ken\n", std::nullopt, kControl},
      // What the token file can give back, and no more.
      {std::string(tarrydex::auth::kMaxTokenBytes, 't') + "\n",
       std::string(tarrydex::auth::kMaxTokenBytes, 't'), ""},
      {std::string(tarrydex::auth::kMaxTokenBytes + 1, 't') + "\n", std::nullopt,
       "The token is longer than 65536 bytes"},
      {std::string(3 * tarrydex::auth::kMaxTokenBytes, 't'), std::nullopt,
       "The token is longer than 65536 bytes"},
      {"tok\xff\n", std::nullopt, "The token is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    TestContext t;
    // Lets each refused input prove that it left the stored token alone, and each accepted one
    // that it replaced it.
    ASSERT_TRUE(t.tokens().store("earlier-token"));
    t.set_input(c.input);
    auto r = run_login({.with_token = true}, t.ctx());
    if (c.token) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(stored(t), c.token);
    } else {
      ASSERT_FALSE(r) << c.input;
      EXPECT_EQ(r.error().message(), c.error);
      EXPECT_EQ(stored(t), "earlier-token");
    }
    EXPECT_TRUE(t.prompter().asked.empty());
    EXPECT_TRUE(t.transport().requests().empty());
    EXPECT_EQ(t.out_text(), "");
    EXPECT_EQ(t.err_text(), "");
  }
}

// On a terminal the token would be typed in the clear with no prompt: the
// command refuses at once instead of reading (here a line is waiting, which
// a read would take and store).
TEST(LoginWithToken, ATerminalOnStandardInputIsRefusedWithoutReading) {
  int master = -1;
  int slave = -1;
  // A pseudo-terminal pair gives the command a standard input that really is a terminal, which a
  // pipe or a file could not.
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // What is written to the master becomes input on the slave. The 12 bytes include the newline,
  // which completes the line and makes it readable.
  ASSERT_EQ(::write(master, "typed-token\n", 12), 12);
  std::FILE* terminal = ::fdopen(slave, "r");
  ASSERT_NE(terminal, nullptr);
  TestContext t;
  ASSERT_TRUE(t.tokens().store("earlier-token"));
  t.ctx().in = terminal;
  auto r = run_login({.with_token = true}, t.ctx());
  // Closing the stream also closes `slave`, so only `master` needs its own close. Both happen
  // before the checks on `r`, since a failing ASSERT returns at once. `ctx().in` still points at
  // the closed stream, so no further command may run on this context.
  std::fclose(terminal);
  ::close(master);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().report(),
            "Error: Standard input is a terminal: pipe the token in, or run `tarrydex login` to sign in "
            "with e-mail and password\n");
  EXPECT_EQ(stored(t), "earlier-token");
  EXPECT_TRUE(t.prompter().asked.empty());
  EXPECT_EQ(t.out_text() + t.err_text(), "");
}

// The service is asked to end the token, whatever it answers, and the token
// is forgotten here in any case.
TEST(LogoutCommand, ForgetsTheTokenWhateverTheServiceSays) {
  struct Case {
    const char* name;
    std::optional<std::string> token_file;  // none: not logged in
    std::optional<net::FakeTransport::Answer> answer;
    bool colors;
    bool sends;
  };
  // The unreachable row scripts no answer but still expects one recorded request. The last row's
  // token ends in a newline, which cannot go into a header: nothing is sent, and the file must be
  // removed all the same.
  const Case cases[] = {
      {"accepted", "old-token", reply(204), false, true},
      {"refused", "old-token", reply(500, "boom"), false, true},
      {"unreachable", "old-token", std::nullopt, false, true},
      {"in colour", "old-token", reply(204), true, true},
      {"not logged in", std::nullopt, std::nullopt, false, false},
      {"unsendable token", "old-token\n", std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    TestContext t({.out_is_terminal = c.colors, .colors = c.colors});
    if (c.token_file) {
      std::filesystem::create_directories(t.config_dir());
      // Writes the file directly instead of through the token store, so the trailing newline of
      // the unsendable token reaches it byte for byte.
      std::FILE* f = std::fopen(t.token_file().c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fputs(c.token_file->c_str(), f);
      std::fclose(f);
    }
    if (c.answer) t.transport().on("POST " + t.url("/logout"), *c.answer);
    // Logout succeeds in every row, even on a 500 answer or with no token at all, and prints the
    // same line each time.
    ASSERT_TRUE(run_logout({}, t.ctx())) << c.name;
    EXPECT_EQ(t.out_text(), c.colors ? "\x1b[32m\x1b[1m✓\x1b[0m Logged out\n" : "✓ Logged out\n") << c.name;
    EXPECT_EQ(t.err_text(), "") << c.name;
    EXPECT_FALSE(std::filesystem::exists(t.token_file())) << c.name;
    if (!c.sends) {
      EXPECT_TRUE(t.transport().requests().empty()) << c.name;
      continue;
    }
    ASSERT_EQ(t.transport().requests().size(), 1u) << c.name;
    const net::Request& sent = t.transport().requests()[0];
    EXPECT_EQ(sent.method + " " + sent.url, "POST " + t.url("/logout"));
    // Compares the whole header list, so any extra header fails the test as well.
    EXPECT_EQ(sent.headers,
              (std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer old-token"}}));
  }
}

// Unlike a missing token, which counts as a successful logout, a store that cannot be read is a
// failure: no success line is printed and what stands at the path is left in place.
TEST(LogoutCommand, AnUnreadableTokenStoreContactsNobody) {
  TestContext t;
  std::filesystem::create_directories(t.token_file());  // a directory where the file should be
  auto r = run_logout({}, t.ctx());
  ASSERT_FALSE(r);
  EXPECT_TRUE(t.transport().requests().empty());
  EXPECT_EQ(t.out_text(), "");
  EXPECT_TRUE(std::filesystem::is_directory(t.token_file()));
}

}  // namespace
}  // namespace tarrydex::cli::testing
