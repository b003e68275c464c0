// The encryption of a Secret Service session of the algorithm
// "dh-ietf1024-sha256-aes128-cbc-pkcs7": a Diffie-Hellman exchange over the
// 1024-bit IETF group, HKDF-SHA256 to a 128-bit AES key, and AES-128-CBC
// with PKCS#7 padding for each secret.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tarrydex::auth {

using Bytes = std::vector<std::uint8_t>;

// Our half of the exchange; wiped when it goes away.
class DhKeyPair {
 public:
  static Result<DhKeyPair> generate();
  DhKeyPair(DhKeyPair&&) noexcept;
  DhKeyPair& operator=(DhKeyPair&&) noexcept;
  ~DhKeyPair();

  // Big-endian, as sent in OpenSession.
  const Bytes& public_key() const { return public_key_; }

 private:
  friend class SessionKey;
  struct Secret;
  DhKeyPair(std::unique_ptr<Secret> secret, Bytes public_key);
  std::unique_ptr<Secret> secret_;
  Bytes public_key_;
};

// The AES key both sides derived; wiped when it goes away.
class SessionKey {
 public:
  static Result<SessionKey> derive(const DhKeyPair& ours, const Bytes& peer_public_key);
  SessionKey(const SessionKey&) = delete;
  SessionKey& operator=(const SessionKey&) = delete;
  SessionKey(SessionKey&&) noexcept;
  SessionKey& operator=(SessionKey&&) noexcept;
  ~SessionKey();

  struct Sealed {
    Bytes iv;
    Bytes ciphertext;
  };
  // A fresh random IV for every secret.
  Result<Sealed> encrypt(const std::string& plaintext) const;
  Result<std::string> decrypt(const Bytes& iv, const Bytes& ciphertext) const;

 private:
  SessionKey() = default;
  std::array<std::uint8_t, 16> key_{};
};

}  // namespace tarrydex::auth
