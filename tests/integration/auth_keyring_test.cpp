// The token store against a real desktop keyring (gnome-keyring on a bus of
// the test's own), with secret-tool as an independent standard client.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include "auth/secret_service.hpp"
#include "auth/token_store.hpp"
#include "support/keyring.hpp"
#include "support/process.hpp"
#include "support/sandbox.hpp"

namespace tarrydex::testing {
namespace {

namespace fs = std::filesystem;

class Keyring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keyring_dir_ = std::make_unique<Sandbox>();
    keyring_ = std::make_unique<KeyringSession>(keyring_dir_->root());
  }
  static void TearDownTestSuite() {
    keyring_.reset();
    keyring_dir_.reset();
  }

  void SetUp() override {
    ::setenv("HOME", sb_.home().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (sb_.root() / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (sb_.root() / "runtime").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring_->address().c_str(), 1);
    // Every test starts without an item.
    secret_tool({"clear", "service", "tarrydex-cli", "username", "api-token"});
  }

  static ProcessResult secret_tool(const std::vector<std::string>& args, const std::string& input = {}) {
    std::vector<std::string> argv{"/usr/bin/secret-tool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, keyring_->client_env(), input, std::chrono::seconds(20));
  }
  static ProcessResult lookup() {
    return secret_tool({"lookup", "service", "tarrydex-cli", "username", "api-token"});
  }
  static void store_with_secret_tool(const std::string& secret, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{
        "store",  "--label=tarrydex test", "service", "tarrydex-cli", "username", "api-token", "target",
        "default"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_EQ(secret_tool(args, secret).status, 0);
  }

  fs::path token_path() const { return sb_.config_dir() / ".token"; }

  // Stores a secret through one session of the Secret Service on the current
  // bus and reads it back through it, checking the session's algorithm.
  static void store_and_read(const std::string& secret, std::string_view algorithm) {
    const auth::Attributes attributes{
        {"service", "tarrydex-cli"}, {"username", "api-token"}, {"target", "default"}};
    auto service = auth::SecretService::connect(std::chrono::steady_clock::now() + std::chrono::seconds(3));
    ASSERT_TRUE(service.ok()) << service.error().message();
    ASSERT_TRUE(service->store(attributes, "tarrydex test", secret).ok());
    EXPECT_EQ(service->algorithm(), algorithm);
    auto read = service->read(attributes);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), std::optional<std::string>(secret));
    EXPECT_EQ(service->algorithm(), algorithm);
  }

  static std::unique_ptr<Sandbox> keyring_dir_;
  static std::unique_ptr<KeyringSession> keyring_;
  Sandbox sb_;
};

std::unique_ptr<Sandbox> Keyring::keyring_dir_;
std::unique_ptr<KeyringSession> Keyring::keyring_;

TEST_F(Keyring, SessionIsEncryptedWhenTheServiceOffersIt) {
  store_and_read("sealed", auth::kAlgorithmDh);
  EXPECT_EQ(lookup().out, "sealed");
}

TEST_F(Keyring, StoreGoesToTheKeyringOnlyAndAnyClientFindsIt) {
  // Bytes beyond ASCII and a line end must survive the encrypted session.
  const std::string token = "7|tok-\xc3\xa9t\xc3\xa9\n";
  ASSERT_TRUE(auth::store_token(token).ok());
  EXPECT_FALSE(fs::exists(token_path()));
  auto found = lookup();
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.out, token);

  // A second store replaces the item instead of adding one.
  ASSERT_TRUE(auth::store_token("8|second").ok());
  EXPECT_EQ(lookup().out, "8|second");
  auto all = secret_tool({"search", "--all", "service", "tarrydex-cli"});
  std::size_t items = 0;
  for (auto pos = all.out.find("\nlabel = "); pos != std::string::npos;
       pos = all.out.find("\nlabel = ", pos + 1))
    ++items;
  EXPECT_EQ(items, 1u) << all.out;
  auto got = auth::get_token();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), std::optional<std::string>("8|second"));
}

TEST_F(Keyring, GetPrefersTheKeyringOverAStaleFile) {
  sb_.write_file(token_path(), "stale-file-token");
  store_with_secret_tool("from-secret-tool");
  auto got = auth::get_token();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), std::optional<std::string>("from-secret-tool"));

  // Without an item the file is read again.
  secret_tool({"clear", "service", "tarrydex-cli"});
  got = auth::get_token();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), std::optional<std::string>("stale-file-token"));
}

// What `status` shows: where the token was found, never a guess. The
// keyring hides a stale file; without an item the file is named.
TEST_F(Keyring, FindSaysWhichPlaceGaveTheToken) {
  auth::KeyringTokenStore store(sb_.root() / "config");
  sb_.write_file(token_path(), "stale-file-token");
  store_with_secret_tool("from-secret-tool");
  auto found = store.find();
  ASSERT_TRUE(found.ok() && *found);
  EXPECT_EQ((*found)->token, "from-secret-tool");
  EXPECT_EQ((*found)->place, auth::TokenPlace::Keyring);
  EXPECT_EQ((*found)->file, std::nullopt);

  secret_tool({"clear", "service", "tarrydex-cli"});
  found = store.find();
  ASSERT_TRUE(found.ok() && *found);
  EXPECT_EQ((*found)->token, "stale-file-token");
  EXPECT_EQ((*found)->place, auth::TokenPlace::File);
  EXPECT_EQ((*found)->file, std::optional<fs::path>(token_path()));
}

TEST_F(Keyring, DeleteClearsBothPlaces) {
  ASSERT_TRUE(auth::store_token("in-keyring").ok());
  sb_.write_file(token_path(), "in-file");
  ASSERT_TRUE(auth::delete_token().ok());
  EXPECT_NE(lookup().status, 0);
  EXPECT_FALSE(fs::exists(token_path()));
  auto got = auth::get_token();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), std::nullopt);
  EXPECT_TRUE(auth::delete_token().ok());
}

// Anyone may write the keyring's item: a secret that cannot be a token (as
// a token from standard input could not) counts as absent, and the file
// answers; it is never sent, so it cannot cost the file its token.
TEST_F(Keyring, ASecretThatCannotBeATokenCountsAsAbsent) {
  sb_.write_file(token_path(), "file-token");
  const auth::Attributes attributes{
      {"service", "tarrydex-cli"}, {"username", "api-token"}, {"target", "default"}};
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"white space around it", " padded-token "},
      {"a control character",
       "tok\x01"
       "en"},
      {"a line end", "token\n"},
      {"not UTF-8",
       "tok\xff"
       "en"},
      {"larger than 64 KiB", std::string(64 * 1024 + 1, 'a')},
  };
  for (const auto& [name, secret] : cases) {
    SCOPED_TRACE(name);
    auto service = auth::SecretService::connect(std::chrono::steady_clock::now() + std::chrono::seconds(3));
    ASSERT_TRUE(service.ok()) << service.error().message();
    ASSERT_TRUE(service->store(attributes, "tarrydex test", secret).ok());
    auto got = auth::get_token();
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value(), std::optional<std::string>("file-token"));
  }
}

// A rejected token is forgotten where it is stored, and nowhere else.
TEST_F(Keyring, ForgettingARejectedTokenLeavesTheOtherPlace) {
  auth::KeyringTokenStore store(sb_.root() / "config");
  store_with_secret_tool("keyring-token");
  sb_.write_file(token_path(), "file-token");
  ASSERT_TRUE(store.forget("some-other-token").ok());
  EXPECT_EQ(lookup().out, "keyring-token");
  EXPECT_TRUE(fs::exists(token_path()));

  ASSERT_TRUE(store.forget("keyring-token").ok());
  EXPECT_NE(lookup().status, 0);
  EXPECT_EQ(Sandbox::read_file(token_path()), "file-token");

  store_with_secret_tool("keyring-token");
  ASSERT_TRUE(store.forget("file-token").ok());
  EXPECT_FALSE(fs::exists(token_path()));
  EXPECT_EQ(lookup().out, "keyring-token");
}

TEST_F(Keyring, TwoMatchingItemsSendTheReadToTheFile) {
  store_with_secret_tool("first", {"extra", "1"});
  store_with_secret_tool("second", {"extra", "2"});
  sb_.write_file(token_path(), "file-token");
  auto got = auth::get_token();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), std::optional<std::string>("file-token"));
  // Deleting removes every match, so no later read is ambiguous.
  ASSERT_TRUE(auth::delete_token().ok());
  EXPECT_NE(lookup().status, 0);
}

// Runs `body` in a child whose user has no home directory the system knows
// of (its real uid has no password entry; the effective one is unchanged so
// it can still reach the bus) and returns what the child wrote.
std::string without_a_home(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return "skip";
  constexpr uid_t kNobodyKnown = 54321;
  if (::getpwuid(kNobodyKnown) != nullptr) return "skip";
  return in_child([&] {
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    return ::setresuid(kNobodyKnown, 0, 0) == 0 ? body() : "setresuid failed";
  });
}

std::string describe(const Result<std::optional<std::string>>& r) {
  if (!r.ok()) return "error: " + r.error().message();
  return r.value() ? "token: " + *r.value() : "none";
}

TEST_F(Keyring, NoConfigDirectoryMattersOnlyWhenTheFileIsNeeded) {
  store_with_secret_tool("kept-in-keyring");
  auto with_item = without_a_home([] { return describe(auth::get_token()); });
  if (with_item == "skip") GTEST_SKIP() << "needs root to run a user without a home";
  EXPECT_EQ(with_item, "token: kept-in-keyring");

  secret_tool({"clear", "service", "tarrydex-cli"});
  EXPECT_EQ(without_a_home([] { return describe(auth::get_token()); }),
            "error: Could not determine config directory");

  // Without any keyring every function reaches the file step and fails.
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_EQ(without_a_home([] {
              std::string out;
              out += auth::get_token().ok() ? "ok|" : auth::get_token().error().message() + "|";
              auto stored = auth::store_token("t");
              out += stored.ok() ? "ok|" : stored.error().message() + "|";
              auto deleted = auth::delete_token();
              out += deleted.ok() ? "ok|" : deleted.error().message() + "|";
              auto path = auth::token_file_path();
              out += path.ok() ? "ok" : path.error().message();
              return out;
            }),
            "Could not determine config directory|Could not determine config directory|"
            "Could not determine config directory|Could not determine config directory");
}

// The locked collection asks for a prompt that nobody can answer here: the
// read must end in time and fall back to the file.
TEST_F(Keyring, LockedCollectionThatStaysLockedFallsBackToTheFile) {
  // A keyring of its own, so the other tests keep an unlocked one.
  Sandbox dir;
  KeyringSession locked(dir.root());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", locked.address().c_str(), 1);
  ASSERT_TRUE(auth::store_token("locked-away").ok());
  ASSERT_FALSE(fs::exists(token_path()));
  locked.lock_default_collection();
  sb_.write_file(token_path(), "file-token");
  const auto start = std::chrono::steady_clock::now();
  auto got = auth::get_token();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), std::optional<std::string>("file-token"));
  EXPECT_LT(took, std::chrono::milliseconds(4500));
}

// A service without transport encryption refuses the encrypted session: the
// client opens a plain one instead, and the token store works over it.
TEST_F(Keyring, PlainSessionWhenTheServiceOffersNoEncryption) {
  Sandbox dir;
  KeyringSession plain(dir.root(), KeyringSession::Kind::PlainOnly);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", plain.address().c_str(), 1);
  store_and_read("in the clear", auth::kAlgorithmPlain);

  const std::string token = "9|tok-\xc3\xa9";
  ASSERT_TRUE(auth::store_token(token).ok());
  EXPECT_FALSE(fs::exists(token_path()));
  auto got = auth::get_token();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), std::optional<std::string>(token));
  ASSERT_TRUE(auth::delete_token().ok());
  got = auth::get_token();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), std::nullopt);
}

}  // namespace
}  // namespace tarrydex::testing
