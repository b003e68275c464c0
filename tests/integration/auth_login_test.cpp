// `tarrydex login` and `tarrydex logout` as a user runs them: the prompts in a
// pseudo-terminal, the local reference service as the peer, and the token
// kept in the file or in a real keyring.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "support/keyring.hpp"
#include "support/sandbox.hpp"
#include "support/screen.hpp"
#include "support/service.hpp"

namespace tarrydex::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The longest any wait for text, a state or an exit may take. The short pump() calls are for
// moments with no condition to wait for, such as checking that nothing changed.
constexpr auto kWait = 15s;

// Strips spaces only, so a row holding the prompt `Email: ` compares equal to "Email:".
std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Matches may overlap, as the search resumes one character past the last hit: "aa" is found twice
// in "aaa".
std::size_t count(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (auto p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

// The local-mode flags of the pty, from its snapshot "iflag:oflag:cflag:lflag:...".
tcflag_t local_flags(const std::string& snapshot) {
  std::istringstream in(snapshot);
  std::string field;
  // Each getline() overwrites `field`, so after four reads it holds the fourth part, the lflag.
  // The text is hexadecimal, hence base 16 below.
  for (int i = 0; i < 4; ++i) std::getline(in, field, ':');
  return static_cast<tcflag_t>(std::stoul(field, nullptr, 16));
}

// googletest builds a new fixture for each test, so every test begins with its own sandbox and
// service. The exact request counts the tests expect rely on that. Both start() and sb_.run() use
// sb_.env, so a change to it reaches the programs started afterwards.
class LoginFlow : public ::testing::Test {
 protected:
  void SetUp() override { sb_.env["TARRYDEX_API_URL"] = service_.base_url(); }

  std::unique_ptr<ScreenSession> start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{TARRYDEX_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<ScreenSession>(argv, sb_.env);
  }

  // Types the e-mail and the password at the two prompts.
  void answer(ScreenSession& s, const std::string& email, const std::string& password) {
    // A failed ASSERT leaves only this helper, not the calling test, which carries on to its own
    // check of the exit status.
    ASSERT_TRUE(s.wait_for_text("Email: ", kWait)) << s.screen().text();
    s.send(email);
    s.send(keys::Enter);
    // The password is typed only once its prompt is up. Sent earlier, it could arrive while the
    // terminal still echoes, and the tests demand that it never shows in the output.
    ASSERT_TRUE(s.wait_for_text("Password: ", kWait)) << s.screen().text();
    s.send(password);
    s.send(keys::Enter);
  }

  // Compares the whole path and keeps the order of arrival, so element 0 is the earliest such
  // request. The entries are copies, which callers may index and change freely.
  std::vector<ServiceRequest> requests_to(const std::string& path) {
    std::vector<ServiceRequest> out;
    for (auto& r : service_.requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }

  fs::path token_path() const { return sb_.config_dir() / ".token"; }

  // Declared before the service, so the sandbox is built first and destroyed last.
  Sandbox sb_;
  ReferenceService service_;
};

TEST_F(LoginFlow, PromptsThenOneSuccessLineAndTheTokenInTheFile) {
  auto s = start({"login"});
  ASSERT_TRUE(s->wait_for_text("Email: ", kWait));
  // Enter on an empty line is refused: the prompt stays where it is.
  s->send(keys::Enter);
  s->send(keys::Enter);
  // An unwanted second prompt would need time to appear, and its absence cannot be waited for. Had
  // either Enter been accepted, row 1 would no longer be empty.
  s->pump(300ms);
  EXPECT_EQ(trim_right(s->screen().row_text(0)), "Email:");
  EXPECT_EQ(trim_right(s->screen().row_text(1)), "");
  // Typed text can be edited before it is sent.
  s->send("ada@tarrydex.testXY");
  s->send(keys::Backspace);
  s->send(keys::Backspace);
  s->send(keys::Enter);
  ASSERT_TRUE(s->wait_for_text("Password: ", kWait)) << s->screen().text();
  s->send(ReferenceService::kPassword);
  s->send(keys::Enter);
  ASSERT_EQ(s->wait_exit(kWait), 0) << s->screen().text();

  EXPECT_EQ(trim_right(s->screen().row_text(0)), "Email: ada@tarrydex.test");
  // The bare prompt shows that the password left no trace on its row, not even placeholder
  // characters.
  EXPECT_EQ(trim_right(s->screen().row_text(1)), "Password:");
  EXPECT_EQ(trim_right(s->screen().row_text(2)), "✓ Logged in as Ada Example");
  EXPECT_EQ(trim_right(s->screen().row_text(3)), "");
  // Counted in the raw output rather than on the screen, so a line that was printed and later
  // overwritten would count too.
  EXPECT_EQ(count(s->process().output(), "Logged in as"), 1u);
  EXPECT_EQ(s->process().output().find(ReferenceService::kPassword), std::string::npos);
  // The check mark is bold green and the name bold; the rest is plain.
  EXPECT_TRUE(s->screen().cell(2, 0).bold);
  EXPECT_EQ(s->screen().cell(2, 0).fg, ScreenColor::indexed(2));
  // Columns in `✓ Logged in as Ada Example`: the check mark is 0, `Logged in as` runs from 2 to
  // 13, and the name from 15 to 25. The checks below take the first and last cell of the name.
  EXPECT_FALSE(s->screen().cell(2, 2).bold);
  EXPECT_TRUE(s->screen().cell(2, 15).bold);
  EXPECT_TRUE(s->screen().cell(2, 25).bold);

  auto logins = requests_to("/api/login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_NE(logins[0].body.find(R"("email":"ada@tarrydex.test")"), std::string::npos);
  // The stored token is one the service accepts.
  const std::string token = Sandbox::read_file(token_path());
  ASSERT_FALSE(token.empty());
  auto list = sb_.run({"list", "--json"});
  EXPECT_EQ(list.status, 0) << list.err;
  bool sent = false;
  // One request carrying the stored token is enough; together with the status 0 of `list` it shows
  // that the file holds a token the service accepts.
  for (auto& r : requests_to("/api/ideas")) sent |= r.headers["authorization"] == "Bearer " + token;
  EXPECT_TRUE(sent);
}

TEST_F(LoginFlow, RejectedCredentialsShowTheServicesMessageAndStoreNothing) {
  struct Case {
    const char* name;
    // Without a value the reference service itself turns the credentials down; with one, the
    // prepared answer takes its place.
    std::optional<ServiceOverride> answer;
    std::string email;
    std::string expected;
  };
  ServiceOverride no_message;
  no_message.method = "POST";
  no_message.path = "/api/login";
  no_message.status = 422;
  // Valid JSON with no "message" member, so the program has to supply the words "Invalid
  // credentials" itself.
  no_message.body = R"({"errors":{}})";
  no_message.content_type = "application/json";
  const Case cases[] = {
      {"wrong password, e-mail sent with its spaces", std::nullopt, " ada@tarrydex.test ",
       "Error: Validation error: These credentials do not match our records."},
      {"422 without a message", no_message, "ada@tarrydex.test",
       "Error: Validation error: Invalid credentials"},
  };
  for (const auto& c : cases) {
    if (c.answer) {
      // Set before the program starts, so the answer is in place by the time the login request
      // arrives.
      ASSERT_TRUE(service_.override_next(*c.answer));
    }
    auto s = start({"login"});
    answer(*s, c.email, "not the password");
    EXPECT_EQ(s->wait_exit(kWait), 1) << c.name;
    EXPECT_TRUE(s->screen().find(c.expected)) << c.name << "\n" << s->screen().text();
    EXPECT_EQ(s->process().output().find("not the password"), std::string::npos) << c.name;
    EXPECT_FALSE(fs::exists(token_path())) << c.name;
  }
  auto logins = requests_to("/api/login");
  // The service outlives the loop, so its record holds one login for each of the two cases, and
  // logins[0] belongs to the first. Its address must still have both outer spaces: the prompt does
  // not trim what was typed.
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_NE(logins[0].body.find(R"("email":" ada@tarrydex.test ")"), std::string::npos) << logins[0].body;
}

TEST_F(LoginFlow, WithoutATerminalNothingIsSent) {
  // Both answers are there as lines, but standard input is no terminal, so the login must refuse
  // before it prompts or contacts the service.
  auto r = sb_.run({"login"}, "ada@tarrydex.test\ncorrect horse\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
  EXPECT_TRUE(requests_to("/api/login").empty());

  // Input that ends at the e-mail prompt ends the login too.
  auto s = start({"login"});
  ASSERT_TRUE(s->wait_for_text("Email: ", kWait));
  // Control-D as a plain byte. The e-mail prompt runs with line mode off, so the program has to
  // recognise the end of input itself.
  s->send("\x04");
  EXPECT_EQ(s->wait_exit(kWait), 1);
  EXPECT_TRUE(requests_to("/api/login").empty());
}

// Echo and line mode come back however the prompt is left.
TEST_F(LoginFlow, TerminalIsRestoredOnInterruptAndSignals) {
  struct Case {
    const char* name;
    // The prompt at which the login is interrupted. It is compared as a std::string below, since
    // comparing two `const char*` would compare addresses.
    const char* at;
    int signal;  // 0: Control-C typed
  };
  const Case cases[] = {
      {"Control-C at the password", "Password: ", 0},
      {"SIGTERM at the password", "Password: ", SIGTERM},
      {"Control-C at the e-mail", "Email: ", 0},
      {"SIGHUP at the e-mail", "Email: ", SIGHUP},
  };
  for (const auto& c : cases) {
    auto s = start({"login"});
    ASSERT_TRUE(s->wait_for_text("Email: ", kWait)) << c.name;
    if (std::string(c.at) == "Password: ") {
      s->send("ada@tarrydex.test\r");
      ASSERT_TRUE(s->wait_for_text("Password: ", kWait)) << c.name;
      s->send("half-typed");
      // Gives the program time to take in the keys, and a wrong echo time to reach the output that
      // is searched at the end of the loop.
      s->pump(100ms);
      ASSERT_EQ(local_flags(s->process().termios_snapshot()) & ECHO, 0u)
          << c.name << ": echo is off while typing";
    } else {
      s->pump(100ms);
      // The e-mail prompt edits its line key by key, so line mode must be off here; whether echo
      // is on is not checked at this prompt.
      ASSERT_EQ(local_flags(s->process().termios_snapshot()) & ICANON, 0u) << c.name;
    }
    if (c.signal == 0) {
      // A typed key passes through the terminal, while kill() below signals the process directly.
      // Both ways out must put the terminal back.
      s->send(keys::CtrlC);
    } else {
      s->process().kill(c.signal);
    }
    // The shell's convention for an end by signal: 130 for Control-C (SIGINT is 2), 143 for
    // SIGTERM and 129 for SIGHUP.
    const int expected = 128 + (c.signal == 0 ? SIGINT : c.signal);
    EXPECT_EQ(s->wait_exit(kWait), expected) << c.name;
    // Read after the exit: the settings belong to the terminal and outlast the program, so this is
    // what a shell would find.
    const tcflag_t lflag = local_flags(s->process().termios_snapshot());
    EXPECT_NE(lflag & ECHO, 0u) << c.name;
    EXPECT_NE(lflag & ICANON, 0u) << c.name;
    EXPECT_EQ(s->process().output().find("half-typed"), std::string::npos) << c.name;
  }
  EXPECT_TRUE(requests_to("/api/login").empty());
}

// Control-Z at either prompt, then `fg`, in an interactive shell: the
// stopped program leaves the terminal to the shell, and the continued one
// takes it back with its own mode (the password unseen), draws its prompt
// again and keeps what was typed before the stop.
TEST_F(LoginFlow, BothPromptsStopAndResumeCleanly) {
  // Job control needs a shell to take over the terminal at the stop and to offer `fg`. The
  // session's own process is therefore the shell, and the program is its child, found by
  // child_of() below.
  auto shell = start_shell(sb_.env);
  ScreenSession& s = *shell;
  s.send(std::string(TARRYDEX_BIN) + " login\r");
  ASSERT_TRUE(s.wait_for_text("Email: ", kWait)) << s.screen().text();
  const int pid = child_of(s.process().pid());
  ASSERT_GT(pid, 0);

  // `round` is how many times "Stopped" must stand in the output so far. The output is never
  // cleared, so the first stop expects 1 and the second 2.
  const auto stop_and_resume = [&](std::size_t round) {
    s.send(keys::CtrlZ);
    ASSERT_TRUE(s.wait_until([&](const Screen&) { return process_state(pid) == 'T'; }, kWait));
    // The process state changes before the shell reports the stop. Waiting for the report keeps
    // `fg` from being typed before the shell has noticed.
    ASSERT_TRUE(
        s.wait_until([&](const Screen&) { return count(s.process().output(), "Stopped") == round; }, kWait))
        << s.screen().text();
    s.send("fg\r");
    ASSERT_TRUE(s.wait_until([&](const Screen&) { return process_state(pid) != 'T'; }, kWait));
  };

  s.send("ada@tar");
  // The typed part must have been read before the stop, or the test would not show that the
  // program keeps it.
  s.pump(200ms);
  stop_and_resume(1);
  ASSERT_TRUE(s.wait_until(
      [](const Screen& screen) {
        // The prompt drawn before the stop has the same text and still stands near the top.
        // Starting at row 3 makes sure that a newly drawn one is found.
        for (int r = 3; r < screen.rows(); ++r) {
          if (trim_right(screen.row_text(r)) == "Email: ada@tar") return true;
        }
        return false;
      },
      kWait))
      << s.screen().text();
  s.send("rydex.test\r");
  ASSERT_TRUE(s.wait_for_text("Password: ", kWait)) << s.screen().text();

  const std::string password = ReferenceService::kPassword;
  // The password must be longer than five characters: an empty second half would be "found" in any
  // output and fail the check below.
  const std::string before = password.substr(0, 5), after = password.substr(5);
  s.send(before);
  s.pump(200ms);
  stop_and_resume(2);
  // Two prompts in the whole output: the one from before the stop and the one drawn after `fg`.
  ASSERT_TRUE(
      s.wait_until([&](const Screen&) { return count(s.process().output(), "Password: ") == 2; }, kWait))
      << s.screen().text();
  s.pump(200ms);
  EXPECT_EQ(local_flags(s.process().termios_snapshot()) & ECHO, 0u) << "echo is off again after fg";
  s.send(after + "\r");
  // Waits for the message, not for an exit, because the shell goes on running after the login
  // ends.
  ASSERT_TRUE(s.wait_for_text("Logged in as Ada Example", kWait)) << s.screen().text();
  // Each half is searched for separately: the stop puts other output between them, so a search for
  // the whole password would miss an echo.
  EXPECT_EQ(s.process().output().find(before), std::string::npos);
  EXPECT_EQ(s.process().output().find(after), std::string::npos);
  auto logins = requests_to("/api/login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_NE(logins[0].body.find(R"("email":"ada@tarrydex.test")"), std::string::npos);
}

// With core dumps allowed (ulimit -c unlimited), SIGQUIT at the password
// prompt writes no core file: the program's memory holds the password. A
// program that is dumpable shows that this machine would write one.
TEST_F(LoginFlow, ACoreDumpNeverHoldsThePassword) {
  const fs::path dir = sb_.root() / "cores";
  fs::create_directories(dir);
  // `$0` is the directory here. `exec` replaces the shell with sleep, so the signal hits the very
  // process whose dump is looked for, and `cd` makes the directory its working directory.
  ScreenSession control({"/bin/sh", "-c", "ulimit -c unlimited; cd \"$0\"; exec sleep 30", dir.string()},
                        sb_.env);
  control.pump(200ms);
  control.process().kill(SIGQUIT);
  EXPECT_EQ(control.wait_exit(kWait), 128 + SIGQUIT);
  if (!control.process().core_dumped()) GTEST_SKIP() << "this machine writes no core dumps at all";
  // Clears away the control's own core file, so that the final check for an empty directory speaks
  // of the login alone.
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());

  // The arguments are the other way round from the control: `$0` is the program and `$1` the
  // directory.
  ScreenSession s(
      {"/bin/sh", "-c", "ulimit -c unlimited; cd \"$1\"; exec \"$0\" login", TARRYDEX_BIN, dir.string()},
      sb_.env);
  ASSERT_TRUE(s.wait_for_text("Email: ", kWait)) << s.screen().text();
  s.send("ada@tarrydex.test\r");
  ASSERT_TRUE(s.wait_for_text("Password: ", kWait)) << s.screen().text();
  s.send("half-typed secret");
  s.pump(200ms);
  s.process().kill(SIGQUIT);
  EXPECT_EQ(s.wait_exit(kWait), 128 + SIGQUIT);
  // The flag covers a dump the system puts elsewhere than in the working directory; the empty
  // directory confirms it for a file written there.
  EXPECT_FALSE(s.process().core_dumped());
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(LoginFlow, LogoutEndsTheTokenAndForgetsIt) {
  // The token comes straight from the service and is written by hand, so this test does not depend
  // on the login prompts.
  const std::string token = service_.token_for(ReferenceService::kEmail, ReferenceService::kPassword);
  ASSERT_FALSE(token.empty());
  sb_.write_file(token_path(), token);
  auto r = sb_.run({"logout"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✓ Logged out\n");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(fs::exists(token_path()));
  auto logouts = requests_to("/api/logout");
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].headers["authorization"], "Bearer " + token);

  // Without a token nothing is sent, and the message is the same.
  r = sb_.run({"logout"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "✓ Logged out\n");
  // Still the one request from the first logout.
  EXPECT_EQ(requests_to("/api/logout").size(), 1u);
}

TEST_F(LoginFlow, LogoutWithTheServiceUnreachableStillForgetsTheToken) {
  // The test counts on nothing listening at this loopback port, so the request to end the token
  // fails.
  sb_.env["TARRYDEX_API_URL"] = "http://127.0.0.1:9/api";
  sb_.write_file(token_path(), "some-token");
  auto r = sb_.run({"logout"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✓ Logged out\n");
  EXPECT_FALSE(fs::exists(token_path()));
}

TEST_F(LoginFlow, LogoutThatCannotReadTheTokenContactsNobody) {
  // The byte 0xff occurs in no valid UTF-8 text, so the file exists but its content cannot be
  // taken as a token.
  sb_.write_file(token_path(), "bad\xff");
  auto r = sb_.run({"logout"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The line end is part of the expected beginning, so the first line must be exactly this; more
  // lines may follow.
  EXPECT_EQ(r.err.rfind("Error: Failed to read token file\n", 0), 0u) << r.err;
  // Unlike an unreachable service, an unreadable token stops the logout before anything is
  // removed.
  EXPECT_TRUE(fs::exists(token_path()));
  EXPECT_TRUE(requests_to("/api/logout").empty());
}

// With a keyring the token never touches the disk, and a second login as
// someone else replaces it.
TEST_F(LoginFlow, KeyringHoldsTheTokenAndASecondLoginReplacesIt) {
  Sandbox keyring_dir;
  // Declared after its directory, so the session ends before the directory is removed.
  KeyringSession keyring(keyring_dir.root());
  sb_.env["DBUS_SESSION_BUS_ADDRESS"] = keyring.address();
  auto lookup = [&] {
    return run_process({"/usr/bin/secret-tool", "lookup", "service", "tarrydex-cli", "username", "api-token"},
                       keyring.client_env());
  };

  auto first = start({"login"});
  answer(*first, ReferenceService::kEmail, ReferenceService::kPassword);
  ASSERT_EQ(first->wait_exit(kWait), 0) << first->screen().text();
  EXPECT_TRUE(first->screen().find("✓ Logged in as Ada Example"));
  const std::string ada = lookup().out;
  ASSERT_FALSE(ada.empty());
  EXPECT_FALSE(fs::exists(token_path()));

  auto second = start({"login"});
  answer(*second, ReferenceService::kReaderEmail, ReferenceService::kReaderPassword);
  ASSERT_EQ(second->wait_exit(kWait), 0) << second->screen().text();
  EXPECT_TRUE(second->screen().find("✓ Logged in as Reader Only"));
  const std::string reader = lookup().out;
  EXPECT_FALSE(reader.empty());
  EXPECT_NE(reader, ada);
  EXPECT_FALSE(fs::exists(token_path()));

  auto out = sb_.run({"logout"});
  EXPECT_EQ(out.out, "✓ Logged out\n");
  EXPECT_NE(lookup().status, 0);
  auto logouts = requests_to("/api/logout");
  // Just one logout, with the second token: the second login replaced the first token without
  // sending a logout for it.
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].headers["authorization"], "Bearer " + reader);
}

// A script's token from standard input: stored as the login stores one,
// without a prompt; an empty line is refused.
TEST_F(LoginFlow, WithTokenStoresStandardInputExactly) {
  // No session bus in the sandbox: the file, with mode 0600.
  auto stored = sb_.run({"login", "--with-token"}, "tok\n");
  EXPECT_EQ(stored.status, 0) << stored.err;
  // Joining both streams checks in one step that success is silent.
  EXPECT_EQ(stored.out + stored.err, "");
  EXPECT_EQ(Sandbox::read_file(token_path()), "tok");
  struct stat st {};
  ASSERT_EQ(::stat(token_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(service_.requests().empty()) << "nothing is sent";

  // Only the first line counts, and its "\r\n" is not part of the token: "tok2" is stored and
  // "ignored" is dropped.
  auto crlf = sb_.run({"login", "--with-token"}, "tok2\r\nignored\n");
  EXPECT_EQ(crlf.status, 0) << crlf.err;
  EXPECT_EQ(Sandbox::read_file(token_path()), "tok2");

  // No input at all, a bare line feed and a carriage return with a line feed all come down to an
  // empty line.
  for (const std::string input : {"", "\n", "\r\n"}) {
    auto empty = sb_.run({"login", "--with-token"}, input);
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "Error: No token given: standard input held an empty line\n");
    EXPECT_EQ(Sandbox::read_file(token_path()), "tok2") << "a refusal keeps the stored token";
  }

  Sandbox keyring_dir;
  KeyringSession keyring(keyring_dir.root());
  sb_.env["DBUS_SESSION_BUS_ADDRESS"] = keyring.address();
  // Removes the "tok2" left from above, so the file's absence at the end shows that this store
  // went to the keyring alone.
  fs::remove(token_path());
  auto in_keyring = sb_.run({"login", "--with-token"}, "keyring-tok\n");
  EXPECT_EQ(in_keyring.status, 0) << in_keyring.err;
  auto lookup =
      run_process({"/usr/bin/secret-tool", "lookup", "service", "tarrydex-cli", "username", "api-token"},
                  keyring.client_env());
  EXPECT_EQ(lookup.out, "keyring-tok");
  EXPECT_FALSE(fs::exists(token_path()));
}

// Every flow that handles the token or the password, successful or not, with
// the file and with the keyring: nothing any of them prints holds either.
TEST_F(LoginFlow, NoFlowEverPrintsTheTokenOrThePassword) {
  Sandbox keyring_dir;
  KeyringSession keyring(keyring_dir.root());
  std::string printed;
  std::vector<std::string> tokens;
  auto run = [&](const std::vector<std::string>& args) {
    auto r = sb_.run(args, "", 30s);
    // The exit status is ignored on purpose: failures count as much as successes here, as only
    // what they print matters.
    printed += r.out + r.err;
  };
  auto login = [&](const std::string& password, int status) {
    auto s = start({"login"});
    answer(*s, ReferenceService::kEmail, password);
    EXPECT_EQ(s->wait_exit(kWait), status) << s->screen().text();
    printed += s->process().output();
  };
  auto overriding = [&](const char* method, const char* path, int status, const std::string& body) {
    ServiceOverride o;
    o.method = method;
    o.path = path;
    o.status = status;
    o.body = body;
    ASSERT_TRUE(service_.override_next(o));
  };

  for (bool with_keyring : {false, true}) {
    if (with_keyring) sb_.env["DBUS_SESSION_BUS_ADDRESS"] = keyring.address();
    // The wrong password contains the right one, so the single search at the end would also catch
    // an echo of this attempt.
    login("wrong " + std::string(ReferenceService::kPassword), 1);
    overriding("POST", "/api/login", 500, "upstream failure");
    login(ReferenceService::kPassword, 1);
    // Status 200 with an incomplete user: the login must fail, yet the answer held a token, which
    // is noted below as one that must not be printed.
    overriding("POST", "/api/login", 200, R"({"user":{"id":1},"token":"half-a-response-token"})");
    login(ReferenceService::kPassword, 1);
    tokens.push_back("half-a-response-token");
    auto stored_token = [&] {
      if (!with_keyring) return Sandbox::read_file(token_path());
      return run_process(
                 {"/usr/bin/secret-tool", "lookup", "service", "tarrydex-cli", "username", "api-token"},
                 keyring.client_env())
          .out;
    };
    login(ReferenceService::kPassword, 0);
    // Noted while it is still stored, since the rejected `list` and the logouts below remove it.
    tokens.push_back(stored_token());
    ASSERT_FALSE(tokens.back().empty());
    // Has no terminal, so it covers the refusal, this time with a token already stored.
    run({"login"});
    run({"list"});
    run({"list", "--json"});
    run({"show", "no-such-idea"});
    overriding("GET", "/api/ideas", 401, R"({"message":"Unauthenticated."})");
    run({"list"});  // the rejected token is dropped
    // A new login is needed after the 401, so that the first logout below has a token to end and
    // the second has none.
    login(ReferenceService::kPassword, 0);
    tokens.push_back(stored_token());
    ASSERT_FALSE(tokens.back().empty());
    run({"logout"});
    run({"logout"});
  }
  sb_.env["TARRYDEX_API_URL"] = "http://127.0.0.1:9/api";
  login(ReferenceService::kPassword, 1);
  sb_.write_file(token_path(), "offline-token");
  tokens.push_back("offline-token");
  // The keyring is still set but was emptied by the last logout, so this run falls back to the
  // token in the file.
  run({"list"});
  run({"logout"});
  // What the keyring session logged is searched as well.
  printed += Sandbox::read_file(keyring_dir.root() / "keyring.log");

  // These two make sure that output was really collected; with nothing in `printed` the searches
  // below would pass without meaning anything.
  EXPECT_NE(printed.find("Logged in as"), std::string::npos);
  EXPECT_NE(printed.find("Logged out"), std::string::npos);
  EXPECT_EQ(printed.find(ReferenceService::kPassword), std::string::npos);
  for (const auto& token : tokens) {
    // An empty string is found in any text, so it would count as a printed token.
    if (token.empty()) continue;
    EXPECT_EQ(printed.find(token), std::string::npos) << "a token was printed";
  }
}

}  // namespace
}  // namespace tarrydex::testing
