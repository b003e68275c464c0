// The token store without a keyring: the private file, its exact bytes and
// mode, and the errors of each step. Runs in-process with no session bus.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>

#include "auth/token_store.hpp"
#include "support/sandbox.hpp"

namespace tarrydex::testing {
namespace {

namespace fs = std::filesystem;

class TokenFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HOME", sb_.home().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (sb_.root() / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (sb_.root() / "runtime").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  fs::path token_path() const { return sb_.config_dir() / ".token"; }
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  Sandbox sb_;
};

TEST_F(TokenFile, StoreReadDeleteRoundTrip) {
  ::umask(022);
  ASSERT_TRUE(auth::store_token("42|aBcD-token").ok());
  EXPECT_EQ(Sandbox::read_file(token_path()), "42|aBcD-token");
  EXPECT_EQ(mode(token_path()), 0600u);

  auto got = auth::get_token();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), std::optional<std::string>("42|aBcD-token"));

  ASSERT_TRUE(auth::delete_token().ok());
  EXPECT_FALSE(fs::exists(token_path()));
  got = auth::get_token();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), std::nullopt);
  // Nothing left anywhere: deleting again is still fine.
  EXPECT_TRUE(auth::delete_token().ok());
}

TEST_F(TokenFile, RewriteTightensWiderPermissionsAndTruncates) {
  sb_.write_file(token_path(), "a much longer earlier token");
  fs::permissions(token_path(), static_cast<fs::perms>(0644), fs::perm_options::replace);
  ASSERT_TRUE(auth::store_token("short").ok());
  EXPECT_EQ(mode(token_path()), 0600u);
  EXPECT_EQ(Sandbox::read_file(token_path()), "short");
}

TEST_F(TokenFile, ContentIsTakenAsItIs) {
  struct Case {
    std::string content;
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"tok\n", "tok\n"},
      {" tok ", " tok "},
      {"t\xc3\xa9k", "t\xc3\xa9k"},
  };
  for (const auto& c : cases) {
    sb_.write_file(token_path(), c.content);
    auto got = auth::get_token();
    ASSERT_TRUE(got.ok()) << c.content;
    EXPECT_EQ(got.value(), c.token) << c.content;
  }
}

TEST_F(TokenFile, InvalidUtf8FailsToRead) {
  sb_.write_file(token_path(), "zq-secret\xff\xfe");
  auto got = auth::get_token();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "Failed to read token file");
  ASSERT_EQ(got.error().causes().size(), 1u);
  EXPECT_EQ(got.error().report().find("zq-secret"), std::string::npos);
}

TEST_F(TokenFile, ReadingCreatesTheDirectory) {
  EXPECT_FALSE(fs::exists(sb_.config_dir()));
  auto got = auth::get_token();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), std::nullopt);
  EXPECT_TRUE(fs::is_directory(sb_.config_dir()));
  auto path = auth::token_file_path();
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(path.value(), token_path());
}

TEST_F(TokenFile, FileSystemFailuresGiveTheSystemsMessage) {
  // A directory where the file should be: it cannot be opened for writing.
  fs::create_directories(token_path());
  auto stored = auth::store_token("tok");
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().message(), "Is a directory (os error 21)");
  EXPECT_TRUE(stored.error().causes().empty());
  EXPECT_FALSE(auth::get_token().ok());

  // A file where the directory should be: it cannot be created.
  fs::remove_all(sb_.config_dir());
  sb_.write_file(sb_.config_dir(), "");
  auto path = auth::token_file_path();
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error().message(), "Not a directory (os error 20)");
  EXPECT_TRUE(path.error().causes().empty());
  EXPECT_FALSE(auth::store_token("tok").ok());
}

// A peer that accepts the connection and never says a word must not hold
// the command up: the keyring step gives up and the file takes the token.
TEST_F(TokenFile, SilentBusFallsBackToTheFileInTime) {
  const fs::path sock_path = sb_.root() / "silent.sock";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(sock_path.string().size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock_path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 8), 0);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + sock_path.string()).c_str(), 1);

  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(auth::store_token("tok").ok());
  const auto took = std::chrono::steady_clock::now() - start;
  ::close(fd);
  EXPECT_EQ(Sandbox::read_file(token_path()), "tok");
  EXPECT_GE(took, std::chrono::milliseconds(2500));
  EXPECT_LT(took, std::chrono::milliseconds(4500));
}

}  // namespace
}  // namespace tarrydex::testing
