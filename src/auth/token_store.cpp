#include "auth/token_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "auth/secret_service.hpp"
#include "auth/wipe.hpp"
#include "core/dirs.hpp"
#include "core/text.hpp"

namespace tarrydex::auth {
namespace {

// A keyring that does not answer must not hold up the command: the whole
// keyring step of one call gets this long before the file takes over.
constexpr auto kKeyringBudget = std::chrono::seconds(3);

Attributes item_attributes() {
  return {{"service", "tarrydex-cli"}, {"username", "api-token"}, {"target", "default"}};
}

constexpr const char* kItemLabel = "Password for 'api-token' on 'tarrydex-cli'";

Result<SecretService> open_keyring() {
  return SecretService::connect(bus::Clock::now() + kKeyringBudget);
}

// The keyring's token, or none for any failure: the file decides then.
std::optional<std::string> keyring_token() {
  auto keyring = open_keyring();
  if (!keyring) return std::nullopt;
  auto secret = keyring->read(item_attributes());
  if (!secret) return std::nullopt;
  return std::move(*secret);
}

bool keyring_store(std::string_view token) {
  auto keyring = open_keyring();
  if (!keyring) return false;
  std::string secret(token);
  const bool stored = keyring->store(item_attributes(), kItemLabel, secret).ok();
  wipe(secret);
  return stored;
}

void keyring_delete() {
  auto keyring = open_keyring();
  if (keyring) (void)keyring->remove(item_attributes());
}

// Closes the descriptor on every path.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Result<std::string> read_whole(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return out;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(os_error_text(errno));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

Result<std::optional<std::string>> read_token_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::optional<std::string>();
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Error(os_error_text(errno)).context("Failed to read token file");
  auto content = read_whole(fd.get());
  if (!content) return std::move(content).error().context("Failed to read token file");
  if (!text::is_valid_utf8(*content)) {
    return Error("stream did not contain valid UTF-8").context("Failed to read token file");
  }
  if (content->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*content));
}

Status write_token_file(const std::filesystem::path& path, std::string_view token) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.get() < 0) return Error(os_error_text(errno));
  // A file that already existed keeps its mode through open(); the token is
  // only written once nobody else can read it.
  if (::fchmod(fd.get(), 0600) != 0) return Error(os_error_text(errno));
  std::size_t done = 0;
  while (done < token.size()) {
    ssize_t n = ::write(fd.get(), token.data() + done, token.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(os_error_text(errno)).context("Failed to write token file");
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

Result<std::filesystem::path> token_file_path() { return token_file_path(dirs::config_dir()); }

Result<std::filesystem::path> token_file_path(const std::optional<std::filesystem::path>& config) {
  if (!config) return Error("Could not determine config directory");
  const std::filesystem::path dir = *config / "tarrydex-cli";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Error(os_error_text(ec.value()));
  return dir / ".token";
}

Result<std::optional<std::string>> KeyringTokenStore::get() {
  if (use_keyring_) {
    if (auto token = keyring_token()) return token;
  }
  auto path = token_file_path(config_home_);
  if (!path) return std::move(path).error();
  return read_token_file(*path);
}

Status KeyringTokenStore::store(std::string_view token) {
  if (use_keyring_ && keyring_store(token)) return {};
  auto path = token_file_path(config_home_);
  if (!path) return std::move(path).error();
  return write_token_file(*path, token);
}

Result<std::optional<std::string>> get_token() { return KeyringTokenStore(dirs::config_dir()).get(); }
Status store_token(std::string_view token) { return KeyringTokenStore(dirs::config_dir()).store(token); }
Status delete_token() { return KeyringTokenStore(dirs::config_dir()).remove(); }

Status KeyringTokenStore::remove() {
  if (use_keyring_) keyring_delete();
  auto path = token_file_path(config_home_);
  if (!path) return std::move(path).error();
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) return {};
  if (::unlink(path->c_str()) != 0) return Error(os_error_text(errno));
  return {};
}

}  // namespace tarrydex::auth
