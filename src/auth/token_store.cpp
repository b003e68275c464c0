/*
 * Looks up, saves and deletes the token in two places tried in order. A keyring failure is reduced
 * to an empty or false result, which sends get, find and store on to the file; errors from the
 * file step reach the caller. A save ends at the first place that accepts it, while a removal goes
 * to both.
 */
#include "auth/token_store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <system_error>

#include "auth/secret_service.hpp"
#include "core/dirs.hpp"
#include "core/small_file.hpp"
#include "core/text.hpp"
#include "core/wipe.hpp"

namespace tarrydex::auth {
namespace {

// A keyring that does not answer must not hold up the command: the whole
// keyring step of one call gets this long before the file takes over.
constexpr auto kKeyringBudget = std::chrono::seconds(3);

// Reading, storing and removing share this one set, since an item is looked up by it: a changed
// value would leave items stored earlier unfound.
Attributes item_attributes() {
  return {{"service", "tarrydex-cli"}, {"username", "api-token"}, {"target", "default"}};
}

constexpr const char* kItemLabel = "Password for 'api-token' on 'tarrydex-cli'";

// Each operation opens its own connection, and so starts a new budget.
Result<SecretService> open_keyring() { return SecretService::connect(bus::Clock::now() + kKeyringBudget); }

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
  // The copy made for the call is wiped whether or not the keyring took it.
  wipe(secret);
  return stored;
}

// The outcome is dropped, so remove goes on to the file in either case and reports on that alone.
void keyring_delete() {
  auto keyring = open_keyring();
  if (keyring) (void)keyring->remove(item_attributes());
}

// Gives an error, no token, or the token. An empty file counts as no token, and nothing is trimmed
// here, so a line break at the end of the file would stay part of the token.
Result<std::optional<std::string>> read_token_file(const std::filesystem::path& path) {
  auto content = files::read_small_file(path, kMaxTokenBytes);
  if (!content) return std::move(content).error().context("Failed to read token file");
  if (!*content) return std::optional<std::string>();
  if (!text::is_valid_utf8(**content)) {
    return Error("stream did not contain valid UTF-8").context("Failed to read token file");
  }
  if ((*content)->empty()) return std::optional<std::string>();
  return std::move(content).value();
}

}  // namespace

Result<std::filesystem::path> token_file_path() { return token_file_path(dirs::config_dir()); }

// Creates the directory even for a lookup or a removal, so these fail too when it cannot be made.
// A directory that exists already is no error.
Result<std::filesystem::path> token_file_path(const std::optional<std::filesystem::path>& config) {
  if (!config) return Error("Could not determine config directory");
  const std::filesystem::path dir = *config / "tarrydex-cli";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Error(os_error_text(ec.value()));
  return dir / ".token";
}

Result<std::optional<std::string>> KeyringTokenStore::get() {
  auto found = find();
  if (!found) return std::move(found).error();
  if (!*found) return std::optional<std::string>();
  return std::optional<std::string>(std::move((*found)->token));
}

Result<std::optional<FoundToken>> KeyringTokenStore::find() {
  if (use_keyring_) {
    if (auto token = keyring_token())
      return std::optional<FoundToken>({std::move(*token), TokenPlace::Keyring, {}});
  }
  // Reached only without a keyring token, so a missing configuration directory does no harm while
  // the keyring answers.
  auto path = token_file_path(config_home_);
  if (!path) return std::move(path).error();
  auto token = read_token_file(*path);
  if (!token) return std::move(token).error();
  if (!*token) return std::optional<FoundToken>();
  return std::optional<FoundToken>({std::move(**token), TokenPlace::File, *path});
}

Status KeyringTokenStore::store(std::string_view token) {
  if (use_keyring_ && keyring_store(token)) return {};
  auto path = token_file_path(config_home_);
  if (!path) return std::move(path).error();
  return files::write_private_file(*path, token, "Failed to write token file");
}

Result<std::optional<std::string>> get_token() { return KeyringTokenStore(dirs::config_dir()).get(); }
Status store_token(std::string_view token) { return KeyringTokenStore(dirs::config_dir()).store(token); }
Status delete_token() { return KeyringTokenStore(dirs::config_dir()).remove(); }

Status KeyringTokenStore::remove() {
  if (use_keyring_) keyring_delete();
  auto path = token_file_path(config_home_);
  if (!path) return std::move(path).error();
  // lstat: a link at the path is removed itself, even when it leads nowhere.
  struct stat st {};
  // Nothing at the path counts as success, so removing twice is fine.
  if (::lstat(path->c_str(), &st) != 0) return {};
  if (::unlink(path->c_str()) != 0) return Error(os_error_text(errno));
  return {};
}

}  // namespace tarrydex::auth
