// The bearer token between runs: the desktop keyring (Secret Service) first,
// a private file in the configuration directory when the keyring cannot be
// used. Every call goes to the keyring and the file system afresh.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarrydex::auth {

// A token is a short line of text; anything near this size is not one, and
// the token file is not read past it.
inline constexpr std::size_t kMaxTokenBytes = 64 * 1024;

// Why `token` cannot be a token, or none when it can be: empty, longer than
// kMaxTokenBytes, not UTF-8, holding a control character, or beginning or
// ending with white space. No service issues such a token, so wherever one
// comes from (standard input, the keyring) it would only be sent, rejected
// and deleted.
std::optional<std::string> token_fault(std::string_view token);

// Which of the two places gave the token, so that a user can be told
// where it lives without seeing it.
enum class TokenPlace { Keyring, File };

struct FoundToken {
  std::string token;
  TokenPlace place = TokenPlace::Keyring;
  // The file's path, when the file gave it.
  std::optional<std::filesystem::path> file;
};

// Where the token lives between runs, as the commands and the application
// see it; tests give them a store of their own.
class TokenStore {
 public:
  virtual ~TokenStore() = default;
  virtual Result<std::optional<std::string>> get() = 0;
  // The same lookup as get(), telling where the token was found.
  virtual Result<std::optional<FoundToken>> find() = 0;
  virtual Status store(std::string_view token) = 0;
  // Forgets the token everywhere it may be.
  virtual Status remove() = 0;
  // Forgets `rejected` (a token the service refused) wherever it is stored,
  // and nothing else: a good token in the other place stays.
  virtual Status forget(std::string_view rejected) = 0;
};

// The keyring first, the file `.token` in `tarrydex-cli` under
// `config_home` when the keyring cannot be used (or is switched off).
class KeyringTokenStore final : public TokenStore {
 public:
  explicit KeyringTokenStore(std::optional<std::filesystem::path> config_home, bool use_keyring = true)
      : config_home_(std::move(config_home)), use_keyring_(use_keyring) {}
  Result<std::optional<std::string>> get() override;
  Result<std::optional<FoundToken>> find() override;
  Status store(std::string_view token) override;
  Status remove() override;
  Status forget(std::string_view rejected) override;

 private:
  std::optional<std::filesystem::path> config_home_;
  bool use_keyring_;
};

// The same store over the user's configuration directory.
Result<std::optional<std::string>> get_token();
Status store_token(std::string_view token);
Status delete_token();
// Creates the directory `tarrydex-cli` in the configuration directory.
Result<std::filesystem::path> token_file_path();
Result<std::filesystem::path> token_file_path(const std::optional<std::filesystem::path>& config_home);

}  // namespace tarrydex::auth
