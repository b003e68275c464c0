// The token store without a keyring: the private file, its exact bytes and
// mode, and the errors of each step. Runs in-process with no session bus.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <vector>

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

// Whatever sits at the token path that is not a plain file is refused at
// once: a FIFO must not hold the command up, a link must not be followed.
TEST_F(TokenFile, OnlyARegularFileOfBoundedSizeIsRead) {
  const fs::path elsewhere = sb_.root() / "elsewhere";
  sb_.write_file(elsewhere, "zq-secret");
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* cause;  // nullptr: read fine
  };
  const Case cases[] = {
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
      {"directory", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory (os error 21)"},
      {"link to a file", [&](const fs::path& p) { fs::create_symlink(elsewhere, p); },
       "not a regular file (a symbolic link)"},
      {"dangling link", [&](const fs::path& p) { fs::create_symlink(sb_.root() / "nowhere", p); },
       "not a regular file (a symbolic link)"},
      {"socket",
       [](const fs::path& p) {
         int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         ::close(fd);
       },
       "not a regular file"},
      {"64 KiB", [&](const fs::path& p) { sb_.write_file(p, std::string(64 * 1024, 'k')); }, nullptr},
      {"64 KiB and one byte", [&](const fs::path& p) { sb_.write_file(p, std::string(64 * 1024 + 1, 'k')); },
       "larger than 65536 bytes"},
  };
  for (const auto& c : cases) {
    fs::remove_all(token_path());
    fs::create_directories(sb_.config_dir());
    c.make(token_path());
    auto pending = std::async(std::launch::async, [] { return auth::get_token(); });
    if (pending.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // Stuck in open() on the FIFO: a writer lets it go so the test can end.
      int writer = ::open(token_path().c_str(), O_WRONLY | O_NONBLOCK);
      ::close(writer);
      ADD_FAILURE() << c.what << ": reading the token blocked";
    }
    auto got = pending.get();
    if (c.cause == nullptr) {
      EXPECT_TRUE(got.ok() && got.value() && got.value()->size() == 64u * 1024) << c.what;
      continue;
    }
    if (got.ok()) {
      ADD_FAILURE() << c.what << ": read as a token";
      continue;
    }
    EXPECT_EQ(got.error().message(), "Failed to read token file") << c.what;
    EXPECT_EQ(got.error().causes(), std::vector<std::string>{c.cause}) << c.what;
    EXPECT_EQ(got.error().report().find("zq-secret"), std::string::npos) << c.what;
  }
  EXPECT_EQ(Sandbox::read_file(elsewhere), "zq-secret");
}

// Storing replaces whatever was at the path with a new private file: a link
// there is replaced, not written through, and nothing else is left behind.
TEST_F(TokenFile, ALinkAtThePathIsReplacedOnStoreAndRemovedOnDelete) {
  ::umask(0);
  const fs::path target = sb_.root() / "target";
  sb_.write_file(target, "untouched");
  fs::permissions(target, static_cast<fs::perms>(0644), fs::perm_options::replace);
  fs::create_directories(sb_.config_dir());
  fs::create_symlink(target, token_path());

  ASSERT_TRUE(auth::store_token("42|fresh").ok());
  EXPECT_FALSE(fs::is_symlink(token_path()));
  EXPECT_TRUE(fs::is_regular_file(token_path()));
  EXPECT_EQ(Sandbox::read_file(token_path()), "42|fresh");
  EXPECT_EQ(mode(token_path()), 0600u);
  EXPECT_EQ(Sandbox::read_file(target), "untouched");
  EXPECT_EQ(mode(target), 0644u);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(sb_.config_dir())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{".token"});

  // Deleting removes a link itself, even one that leads nowhere.
  fs::remove(token_path());
  fs::create_symlink(sb_.root() / "nowhere", token_path());
  ASSERT_TRUE(auth::delete_token().ok());
  EXPECT_FALSE(fs::is_symlink(token_path()));
  auto got = auth::get_token();
  ASSERT_TRUE(got.ok()) << got.error().report();
  EXPECT_EQ(got.value(), std::nullopt);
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
