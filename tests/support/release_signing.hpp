// Ed25519 keys that sign releases in the tests: fresh ones that no build
// trusts, and the key a test build trusts (made when the build is
// configured), whose signatures every installing test puts in its records.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace tarrydex::testing {

class ReleaseKey {
 public:
  // A new key pair.
  static ReleaseKey generate();
  // The key pair of a PEM private key; fails the test when it is not one.
  static ReleaseKey from_private_pem(const std::string& pem);
  // The private key the program under test trusts.
  static const ReleaseKey& trusted();

  std::string public_pem() const;
  std::string private_pem() const;
  // The signature of `text`, base64 as the release record carries it.
  std::string sign(std::string_view text) const;
  // The signature of a release as `update` checks it.
  std::string sign_release(std::string_view version, std::string_view platform,
                           std::string_view sha256) const;

 private:
  struct Free {
    void operator()(EVP_PKEY* k) const;
  };
  explicit ReleaseKey(EVP_PKEY* key) : key_(key) {}
  std::unique_ptr<EVP_PKEY, Free> key_;
};

// Whether `pem` is one PEM block of an Ed25519 public key.
bool is_ed25519_public_key(std::string_view pem);

// A release record's platform entry: {"sha256":…,"size_bytes":…} and, when
// given one, "signature".
std::string platform_entry(std::string_view sha256, std::uint64_t size_bytes,
                           const std::optional<std::string>& signature);

// A release record of `version` with one platform's entry, signed by
// ReleaseKey::trusted() for that version, platform and digest.
std::string signed_record(std::string_view version, std::string_view platform, std::string_view sha256,
                          std::uint64_t size_bytes);

}  // namespace tarrydex::testing
