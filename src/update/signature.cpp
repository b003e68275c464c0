/*
 * Decides whether a release's version, platform and digest were signed by one of the given Ed25519
 * keys. The signature text is decoded first, then the signed text is rebuilt from the three
 * values, and the keys are tried in turn until one verifies. Each way of failing ends in the same
 * outer error with its own cause. Nothing is kept between calls, and the OpenSSL objects are
 * released by their smart pointers on every return.
 */
#include "update/signature.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

namespace tarrydex::update {
namespace {

constexpr std::size_t kSignatureBytes = 64;
// 64 bytes in base64: 86 characters and two of padding.
constexpr std::size_t kSignatureText = 88;

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

Error untrusted(std::string_view why) {
  return Error(std::string(why)).context("the release is not signed by a key this program trusts");
}

// The 64 bytes of a signature written as standard base64 with its padding,
// and nothing else around it.
std::optional<std::array<unsigned char, kSignatureBytes>> decode_signature(std::string_view text) {
  if (text.size() != kSignatureText || text.substr(kSignatureText - 2) != "==") return std::nullopt;
  for (char c : text.substr(0, kSignatureText - 2)) {
    // EVP_DecodeBlock skips white space at the ends of its input, so the alphabet is checked here
    // first. The cast matters because isalnum is undefined for negative char values.
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '/') return std::nullopt;
  }
  // Every four characters decode to three bytes, so 88 characters fill 66: the signature and two
  // padding bytes, which are dropped below.
  std::array<unsigned char, kSignatureBytes + 2> raw{};
  const int n = EVP_DecodeBlock(raw.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  // EVP_DecodeBlock counts the padding as zero bytes.
  if (n != static_cast<int>(kSignatureBytes + 2)) return std::nullopt;
  std::array<unsigned char, kSignatureBytes> out{};
  std::copy_n(raw.begin(), kSignatureBytes, out.begin());
  return out;
}

std::unique_ptr<EVP_PKEY, KeyFree> ed25519_key(std::string_view pem) {
  // The length is passed because a string_view need not end in a null byte. The BIO reads pem in
  // place, without a copy.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  // A key of another type counts as no key, just like text that does not parse.
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
  return key;
}

bool verifies(EVP_PKEY* key, const std::array<unsigned char, kSignatureBytes>& signature,
              const std::string& text) {
  std::unique_ptr<EVP_MD_CTX, ContextFree> ctx(EVP_MD_CTX_new());
  // Ed25519 does its own hashing, so OpenSSL wants a null digest here and the whole message in one
  // call.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1) return false;
  // Only 1 means a match; a mismatch or an internal failure gives another value.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
}

}  // namespace

std::string signed_release_text(std::string_view version, std::string_view platform,
                                std::string_view sha256) {
  std::string digest(sha256);
  for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string text = "tarrydex release\n";
  // The line ends keep fields apart: version 1.2 with platform 3x differs from 1.23 with x.
  text.append(version).append("\n").append(platform).append("\n").append(digest).append("\n");
  return text;
}

Status verify_release_signature(std::string_view version, std::string_view platform, std::string_view sha256,
                                const std::optional<std::string>& signature_base64,
                                std::span<const std::string_view> public_keys) {
  if (!signature_base64) return untrusted("the release record has no signature for this platform");
  const auto signature = decode_signature(*signature_base64);
  if (!signature) return untrusted("the signature is not 64 bytes of base64");
  const std::string text = signed_release_text(version, platform, sha256);
  for (std::string_view pem : public_keys) {
    // An unusable key is passed over, so the others still get their turn. With no keys at all, the
    // loop ends in the refusal below.
    if (auto key = ed25519_key(pem); key && verifies(key.get(), *signature, text)) return {};
  }
  return untrusted("no built-in key made this signature for this version, platform and digest");
}

}  // namespace tarrydex::update
