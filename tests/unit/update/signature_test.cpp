// Release signatures: made with a key of the test's own (through OpenSSL, and
// through the openssl command as scripts/release makes them), checked
// against the keys a build trusts.
#include "update/signature.hpp"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace tarrydex::update {
namespace {

struct KeyPair {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  ~KeyPair() { EVP_PKEY_free(key); }
  KeyPair() = default;
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;

  std::string pem(bool private_key = false) const {
    BIO* bio = BIO_new(BIO_s_mem());
    if (private_key) {
      PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    } else {
      PEM_write_bio_PUBKEY(bio, key);
    }
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
  }
  std::string sign(const std::string& text) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char sig[64];
    std::size_t len = sizeof sig;
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    EVP_MD_CTX_free(ctx);
    unsigned char b64[100] = {};
    const int n = EVP_EncodeBlock(b64, sig, static_cast<int>(len));
    return std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
  }
};

constexpr const char* kVersion = "0.2.0";
constexpr const char* kPlatform = "x86_64-unknown-linux-gnu";
const std::string kDigest(64, 'a');

TEST(ReleaseSignature, TheSignedTextNamesVersionPlatformAndDigest) {
  EXPECT_EQ(signed_release_text("0.2.0", "aarch64-unknown-linux-gnu", "ABCDEF"),
            "tarrydex release\n0.2.0\naarch64-unknown-linux-gnu\nabcdef\n");
}

TEST(ReleaseSignature, OnlyATrustedKeysSignatureOfThisVeryReleasePasses) {
  const KeyPair project, retired, stranger;
  const std::string project_pem = project.pem(), retired_pem = retired.pem();
  const std::vector<std::string_view> trusted = {retired_pem, project_pem};
  const std::string good = project.sign(signed_release_text(kVersion, kPlatform, kDigest));
  std::string flipped = good;
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';

  struct Case {
    const char* what;
    std::string version, platform, digest;
    std::optional<std::string> signature;
    bool passes;
  };
  const Case cases[] = {
      {"this release, signed by the second trusted key", kVersion, kPlatform, kDigest, good, true},
      {"the digest in upper case, as a record may give it", kVersion, kPlatform, std::string(64, 'A'), good,
       true},
      {"by a key no longer first in the list", kVersion, kPlatform, kDigest,
       retired.sign(signed_release_text(kVersion, kPlatform, kDigest)), true},
      {"another version", "0.3.0", kPlatform, kDigest, good, false},
      {"another platform", kVersion, "aarch64-unknown-linux-gnu", kDigest, good, false},
      {"another archive", kVersion, kPlatform, std::string(64, 'b'), good, false},
      {"a key not built in", kVersion, kPlatform, kDigest,
       stranger.sign(signed_release_text(kVersion, kPlatform, kDigest)), false},
      {"one byte changed", kVersion, kPlatform, kDigest, flipped, false},
      {"no signature", kVersion, kPlatform, kDigest, std::nullopt, false},
      {"empty", kVersion, kPlatform, kDigest, std::string(), false},
      {"not base64", kVersion, kPlatform, kDigest, std::string(88, '!'), false},
      {"cut short", kVersion, kPlatform, kDigest, good.substr(0, 60), false},
      {"with a line end", kVersion, kPlatform, kDigest, good + "\n", false},
  };
  for (const Case& c : cases) {
    const Status r = verify_release_signature(c.version, c.platform, c.digest, c.signature, trusted);
    EXPECT_EQ(r.ok(), c.passes) << c.what;
    if (!r.ok()) {
      EXPECT_EQ(r.error().message(), "the release is not signed by a key this program trusts") << c.what;
      EXPECT_EQ(r.error().causes().size(), 1u) << c.what;
    }
  }
  // No trusted key at all, or one that is not an Ed25519 public key.
  EXPECT_FALSE(verify_release_signature(kVersion, kPlatform, kDigest, good, {}));
  const std::string garbage = "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n";
  const std::vector<std::string_view> broken = {garbage};
  EXPECT_FALSE(verify_release_signature(kVersion, kPlatform, kDigest, good, broken));
}

// scripts/release signs with the openssl command: what it makes passes.
TEST(ReleaseSignature, TheOpensslCommandsSignaturePasses) {
  const KeyPair project;
  const auto dir = std::filesystem::temp_directory_path() / ("tarrydex-sign-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "release.key") << project.pem(true);
  std::ofstream(dir / "text", std::ios::binary) << signed_release_text(kVersion, kPlatform, kDigest);
  auto r = testing::run_process(
      {"/bin/sh", "-c", "openssl pkeyutl -sign -rawin -inkey \"$0/release.key\" -in \"$0/text\" | base64 -w0",
       dir.string()},
      testing::current_environment());
  std::filesystem::remove_all(dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string pem = project.pem();
  const std::vector<std::string_view> trusted = {pem};
  EXPECT_TRUE(verify_release_signature(kVersion, kPlatform, kDigest, r.out, trusted)) << r.out;
}

}  // namespace
}  // namespace tarrydex::update
