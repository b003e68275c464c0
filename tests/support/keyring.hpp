// A real desktop keyring for tests: a private session bus (no service
// activation) and gnome-keyring-daemon on it, unlocked with a throwaway
// password. Both are stopped by their process ids when the object goes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "support/process.hpp"

namespace tarrydex::testing {

class KeyringSession {
 public:
  enum class Kind {
    GnomeKeyring,
    // A small Secret Service of the tests' own that refuses every session
    // algorithm but "plain" (tests/support/plain_secret_service.py).
    PlainOnly,
  };
  // Everything the two daemons write lives under `dir`. Throws
  // std::runtime_error when they cannot be started or the keyring's default
  // collection does not appear in time.
  explicit KeyringSession(const std::filesystem::path& dir, Kind kind = Kind::GnomeKeyring);
  ~KeyringSession();
  KeyringSession(const KeyringSession&) = delete;
  KeyringSession& operator=(const KeyringSession&) = delete;

  const std::string& address() const { return address_; }
  // The environment of a standard client (secret-tool) of this keyring.
  Environment client_env() const;
  // Locks the default collection, so the next access needs an unlock.
  void lock_default_collection() const;

 private:
  void stop() noexcept;

  std::filesystem::path dir_;
  std::string address_;
  pid_t bus_pid_ = -1;
  pid_t keyring_pid_ = -1;
};

}  // namespace tarrydex::testing
