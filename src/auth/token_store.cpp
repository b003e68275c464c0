/*
 * Looks up, saves and deletes one API token, trying the desktop keyring first and falling back to
 * a private file. Lookups go through `find`, which `get` narrows to the bare token; the free
 * functions build a store over the user's configuration directory for a single call. Keyring
 * trouble is never reported to the caller: it only moves the work on to the file, whose errors are
 * returned. Deletion visits both places, since either may hold a copy.
 */
#include "auth/token_store.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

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

// Reading, storing and removing all pass this same set, which is how they reach the same item.
// Changing a value would leave tokens saved earlier unfound.
Attributes item_attributes() {
  return {{"service", "tarrydex-cli"}, {"username", "api-token"}, {"target", "default"}};
}

constexpr const char* kItemLabel = "Password for 'api-token' on 'tarrydex-cli'";

// The deadline is a fixed point in time taken here, so steps made over one connection share the
// budget instead of each getting three seconds.
Result<SecretService> open_keyring() { return SecretService::connect(bus::Clock::now() + kKeyringBudget); }

// Covers tab, line feed and U+0085 too, which is why `is_white_space` need not list them:
// `token_fault` checks for controls first.
bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

bool is_white_space(char32_t cp) {
  if (cp == ' ') return true;
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
         category == UTF8PROC_CATEGORY_ZP;
}

// The keyring's token, or none for any failure, and for a secret that
// cannot be a token (anyone may write that item): the file decides then.
std::optional<std::string> keyring_token() {
  auto keyring = open_keyring();
  if (!keyring) return std::nullopt;
  auto secret = keyring->read(item_attributes());
  // The outer test is a failed read, the inner one a read that found no secret; both send the
  // caller to the file.
  if (!secret || !*secret) return std::nullopt;
  if (token_fault(**secret)) {
    wipe(**secret);
    return std::nullopt;
  }
  return std::move(*secret);
}

bool keyring_store(std::string_view token) {
  auto keyring = open_keyring();
  if (!keyring) return false;
  // A copy of our own, so that it can be wiped afterwards whether or not the keyring took it.
  std::string secret(token);
  const bool stored = keyring->store(item_attributes(), kItemLabel, secret).ok();
  wipe(secret);
  return stored;
}

void keyring_delete() {
  auto keyring = open_keyring();
  if (keyring) (void)keyring->remove(item_attributes());
}

Result<std::optional<std::string>> read_token_file(const std::filesystem::path& path) {
  auto content = files::read_small_file(path, kMaxTokenBytes);
  if (!content) return std::move(content).error().context("Failed to read token file");
  // No content and, below, a file of zero bytes both mean "no token", not an error.
  if (!*content) return std::optional<std::string>();
  if (!text::is_valid_utf8(**content)) {
    return Error("stream did not contain valid UTF-8").context("Failed to read token file");
  }
  if ((*content)->empty()) return std::optional<std::string>();
  return std::move(content).value();
}

}  // namespace

std::optional<std::string> token_fault(std::string_view token) {
  if (token.empty()) return "No token given: standard input held an empty line";
  // Exactly 65536 bytes still passes; 65537 does not.
  if (token.size() > kMaxTokenBytes) return fmt::format("The token is longer than {} bytes", kMaxTokenBytes);
  // Must come before the walk below, which decodes the bytes as UTF-8.
  if (!text::is_valid_utf8(token)) return "The token is not valid UTF-8";
  bool control = false;
  char32_t first = 0;
  char32_t last = 0;
  // `last` is overwritten at each step and so ends on the final code point; in a token of one
  // character, `first` and `last` are the same.
  text::for_each_code_point(token, [&](char32_t cp, std::size_t at, std::size_t) {
    control = control || is_control(cp);
    if (at == 0) first = cp;
    last = cp;
  });
  if (control) return "The token holds a control character";
  if (is_white_space(first) || is_white_space(last)) return "The token begins or ends with white space";
  return std::nullopt;
}

Result<std::filesystem::path> token_file_path() { return token_file_path(dirs::config_dir()); }

// Lookups and deletions come through here as well, so they too create the directory. One that
// already exists is no error.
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
    // A keyring hit returns before the path is worked out, so a missing configuration directory
    // matters only when the file is needed.
    if (auto token = keyring_token())
      return std::optional<FoundToken>({std::move(*token), TokenPlace::Keyring, {}});
  }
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

Status KeyringTokenStore::forget(std::string_view rejected) {
  if (use_keyring_) {
    if (auto keyring = open_keyring()) {
      if (auto secret = keyring->read(item_attributes()); secret && *secret) {
        // Compared before the wipe, which destroys the text; the result alone decides on removal.
        const bool same = **secret == rejected;
        wipe(**secret);
        if (same) (void)keyring->remove(item_attributes());
      }
    }
  }
  auto path = token_file_path(config_home_);
  if (!path) return std::move(path).error();
  auto held = files::read_small_file(*path, kMaxTokenBytes);
  // A file that is absent or cannot be read counts as nothing to forget, hence success.
  if (!held || !*held) return {};
  const bool same = **held == rejected;
  wipe(**held);
  // ENOENT means the file went away in the meantime, which is the outcome wanted.
  if (same && ::unlink(path->c_str()) != 0 && errno != ENOENT) return Error(os_error_text(errno));
  return {};
}

Status KeyringTokenStore::remove() {
  if (use_keyring_) keyring_delete();
  auto path = token_file_path(config_home_);
  if (!path) return std::move(path).error();
  // lstat: a link at the path is removed itself, even when it leads nowhere.
  struct stat st {};
  if (::lstat(path->c_str(), &st) != 0) return {};
  if (::unlink(path->c_str()) != 0) return Error(os_error_text(errno));
  return {};
}

}  // namespace tarrydex::auth
