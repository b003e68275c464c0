/*
 * Makes, loads and uses Ed25519 keys through OpenSSL and builds release records as JSON around
 * their signatures. signed_record has the trusted key sign the version, platform and digest, and
 * puts the result into a platform_entry. The signed text comes from the update code's own
 * signed_release_text, so both sides share one format. A ReleaseKey owns its EVP_PKEY; the other
 * OpenSSL objects are freed within the call that uses them.
 */
#include "support/release_signing.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "update/signature.hpp"

namespace tarrydex::testing {
namespace {

// Takes over the BIO and frees it. The data pointer leads into the BIO's own memory, so the copy
// must come first.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

}  // namespace

void ReleaseKey::Free::operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }

ReleaseKey ReleaseKey::generate() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (key == nullptr) throw std::runtime_error("could not make an Ed25519 key");
  return ReleaseKey(key);
}

ReleaseKey ReleaseKey::from_private_pem(const std::string& pem) {
  // The BIO reads the caller's bytes in place, so it must not outlive pem.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  // A well-formed key of another type, such as RSA, is refused too. EVP_PKEY_free accepts null, so
  // one branch serves both failures.
  if (key == nullptr || EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
    EVP_PKEY_free(key);
    throw std::runtime_error("not an Ed25519 private key");
  }
  return ReleaseKey(key);
}

const ReleaseKey& ReleaseKey::trusted() {
  // Loaded on the first call and then shared. A file that cannot be read yields empty text, which
  // from_private_pem rejects by throwing; the next call then tries again.
  static const ReleaseKey key = [] {
    std::ifstream in(TARRYDEX_TEST_RELEASE_KEY);
    std::ostringstream pem;
    pem << in.rdbuf();
    return from_private_pem(pem.str());
  }();
  return key;
}

std::string ReleaseKey::public_pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, key_.get());
  return bio_text(bio);
}

std::string ReleaseKey::private_pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key_.get(), nullptr, nullptr, 0, nullptr, nullptr);
  return bio_text(bio);
}

std::string ReleaseKey::sign(std::string_view text) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char sig[64];
  // Passed in as the room in sig, and set to the signature's real length by EVP_DigestSign.
  // Ed25519 takes the whole message in one call and no separate digest, hence the null digest
  // argument.
  std::size_t len = sizeof sig;
  const bool made =
      ctx != nullptr && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_.get()) == 1 &&
      EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
  EVP_MD_CTX_free(ctx);
  if (!made) throw std::runtime_error("could not sign");
  // The 64 signature bytes become 88 characters (22 groups of four, the last padded with "=="),
  // plus a NUL that n does not count.
  unsigned char b64[100] = {};
  const int n = EVP_EncodeBlock(b64, sig, static_cast<int>(len));
  return std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
}

std::string ReleaseKey::sign_release(std::string_view version, std::string_view platform,
                                     std::string_view sha256) const {
  return sign(update::signed_release_text(version, platform, sha256));
}

bool is_ed25519_public_key(std::string_view pem) {
  // The length is passed along because a string_view need not end in NUL.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  const bool ed25519 = key != nullptr && EVP_PKEY_get_id(key) == EVP_PKEY_ED25519;
  EVP_PKEY_free(key);
  return ed25519;
}

std::string platform_entry(std::string_view sha256, std::uint64_t size_bytes,
                           const std::optional<std::string>& signature) {
  // Values are inserted without JSON escaping, so callers must pass text that needs none, such as
  // hex or base64.
  std::string out =
      R"({"sha256":")" + std::string(sha256) + R"(","size_bytes":)" + std::to_string(size_bytes);
  if (signature) out += R"(,"signature":")" + *signature + "\"";
  return out + "}";
}

std::string signed_record(std::string_view version, std::string_view platform, std::string_view sha256,
                          std::uint64_t size_bytes) {
  // The same three values go into the record and under the signature; a test that needs a mismatch
  // has to build its record from the parts.
  return R"({"version":")" + std::string(version) + R"(","platforms":{")" + std::string(platform) + R"(":)" +
         platform_entry(sha256, size_bytes, ReleaseKey::trusted().sign_release(version, platform, sha256)) +
         "}}";
}

}  // namespace tarrydex::testing
