// A small client of the freedesktop Secret Service: one session (encrypted
// when the service offers it), and the items of the default collection that
// carry a given set of attributes. Every call finishes by one deadline.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "auth/session_bus.hpp"
#include "auth/session_crypto.hpp"
#include "core/result.hpp"

namespace tarrydex::auth {

inline constexpr std::string_view kAlgorithmDh = "dh-ietf1024-sha256-aes128-cbc-pkcs7";
inline constexpr std::string_view kAlgorithmPlain = "plain";

using Attributes = std::map<std::string, std::string>;

class SecretService {
 public:
  // Connects to the session bus; fails at once when no session bus is known.
  static Result<SecretService> connect(bus::Clock::time_point deadline);

  // The algorithm of the session opened by the last read or store.
  const std::string& algorithm() const { return algorithm_; }

  // The secret of the one matching item; none when there is no match, a
  // failure when there are several.
  Result<std::optional<std::string>> read(const Attributes& attributes);
  // Creates the item, replacing one with the same attributes.
  Status store(const Attributes& attributes, const std::string& label, const std::string& secret);
  // Deletes every matching item; none to delete is a failure.
  Status remove(const Attributes& attributes);

 private:
  struct Matches {
    std::string collection;
    std::vector<std::string> items;
    bool any_locked = false;
  };

  SecretService(bus::Connection conn, bus::Clock::time_point deadline)
      : conn_(std::move(conn)), deadline_(deadline) {}
  // Round trips are what a keyring access costs, so the session, the
  // default collection and the search travel together.
  Result<dbus_uint32_t> send_open_session(const std::optional<DhKeyPair>& pair);
  Status finish_session(dbus_uint32_t serial, const std::optional<DhKeyPair>& pair);
  Result<Matches> finish_search(dbus_uint32_t alias_serial, dbus_uint32_t search_serial);
  Status unlock(const std::string& collection);
  Status create_item(const std::string& collection, const Attributes& attributes, const std::string& label,
                     const std::string& secret);
  // Shows a prompt the service asked for and waits for its outcome.
  Status run_prompt(const std::string& prompt);

  bus::Connection conn_;
  bus::Clock::time_point deadline_;
  std::string algorithm_;
  std::string session_;
  std::optional<SessionKey> key_;
};

}  // namespace tarrydex::auth
