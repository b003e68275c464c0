/*
 * Agrees on a 16-byte AES key with a peer, then encrypts and decrypts secrets under it. The order
 * is fixed: generate makes a key pair, its public number goes to the peer, and derive combines the
 * private number with the peer's public one. Encrypt and decrypt are const and share nothing but
 * the key, so one SessionKey can serve many secrets. Numbers and keys are wiped on release, and an
 * OpenSSL failure comes back as an Error with a plain text.
 */
#include "auth/session_crypto.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

namespace tarrydex::auth {
namespace {

constexpr std::size_t kPrimeBytes = 128;  // 1024-bit group
// The AES block size, which in CBC mode is also the length of the IV and the most that padding can
// add.
constexpr std::size_t kBlock = 16;

// Zeroes the number before releasing it, so the private exponent and the shared secret are wiped
// on each way out of a function, early returns included.
struct BnFree {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct KdfFree {
  void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
};
struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* k) const { EVP_KDF_CTX_free(k); }
};

Bn prime() { return Bn(BN_get_rfc2409_prime_1024(nullptr)); }

// BN_num_bytes gives the shortest length, so leading zero bytes are dropped: a public number whose
// top byte is zero comes out as 127 bytes, not 128.
Bytes to_bytes(const BIGNUM* n) {
  Bytes out(static_cast<std::size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, out.data());
  return out;
}

}  // namespace

struct DhKeyPair::Secret {
  Bn private_key;
};

DhKeyPair::DhKeyPair(std::unique_ptr<Secret> secret, Bytes public_key)
    : secret_(std::move(secret)), public_key_(std::move(public_key)) {}
// Defaulted here and not in the header, because unique_ptr needs the complete Secret to destroy
// it.
DhKeyPair::DhKeyPair(DhKeyPair&&) noexcept = default;
DhKeyPair& DhKeyPair::operator=(DhKeyPair&&) noexcept = default;
DhKeyPair::~DhKeyPair() = default;

// The random draw excludes its limit, p-2, so it gives 0 to p-3 and adding 1 moves it to 1 to p-2.
// With a toy prime of 23 the limit is 21, the draw 0 to 20 and the exponent 1 to 21. The public
// number is then 2 to that power, modulo p.
Result<DhKeyPair> DhKeyPair::generate() {
  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_secure_new());
  Bn p = prime();
  Bn generator(BN_new());
  Bn range(BN_new());
  Bn priv(BN_secure_new());
  Bn pub(BN_new());
  if (!ctx || !p || !generator || !range || !priv || !pub) return Error("out of memory");
  // The private exponent is drawn from [1, p-2].
  if (!BN_set_word(generator.get(), 2) || !BN_sub(range.get(), p.get(), BN_value_one()) ||
      !BN_sub_word(range.get(), 1) || !BN_priv_rand_range(priv.get(), range.get()) ||
      !BN_add_word(priv.get(), 1) ||
      !BN_mod_exp(pub.get(), generator.get(), priv.get(), p.get(), ctx.get())) {
    return Error("cannot generate a key pair");
  }
  auto secret = std::make_unique<Secret>();
  secret->private_key = std::move(priv);
  return DhKeyPair(std::move(secret), to_bytes(pub.get()));
}

// Moving an array copies its bytes, so the source is wiped to leave a single copy of the key.
SessionKey::SessionKey(SessionKey&& other) noexcept : key_(other.key_) {
  OPENSSL_cleanse(other.key_.data(), other.key_.size());
}
SessionKey& SessionKey::operator=(SessionKey&& other) noexcept {
  key_ = other.key_;
  // Without this test, assigning a key to itself would erase it.
  if (this != &other) OPENSSL_cleanse(other.key_.data(), other.key_.size());
  return *this;
}
SessionKey::~SessionKey() { OPENSSL_cleanse(key_.data(), key_.size()); }

Result<SessionKey> SessionKey::derive(const DhKeyPair& ours, const Bytes& peer_public_key) {
  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_secure_new());
  Bn p = prime();
  // Read as big-endian, so a peer that drops or keeps leading zeros gives the same number. Empty
  // input becomes 0, which the range check below refuses.
  Bn peer(BN_bin2bn(peer_public_key.data(), static_cast<int>(peer_public_key.size()), nullptr));
  Bn shared(BN_secure_new());
  Bn p_minus_1(BN_new());
  if (!ctx || !p || !peer || !shared || !p_minus_1) return Error("out of memory");
  // A peer key of 0, 1 or p-1 (or beyond p) would pin the shared secret.
  if (!BN_sub(p_minus_1.get(), p.get(), BN_value_one()) || BN_cmp(peer.get(), BN_value_one()) <= 0 ||
      BN_cmp(peer.get(), p_minus_1.get()) >= 0) {
    return Error("the service sent an unusable public key");
  }
  if (!BN_mod_exp(shared.get(), peer.get(), ours.secret_->private_key.get(), p.get(), ctx.get())) {
    return Error("cannot compute the shared secret");
  }
  // Both sides feed the shared secret to HKDF padded to the prime's length.
  std::array<std::uint8_t, kPrimeBytes> ikm{};
  // Fills the front with zeros: a shared secret of 127 bytes gets one zero byte before it. Without
  // them the two sides would derive different keys whenever the top byte happens to be zero.
  if (BN_bn2binpad(shared.get(), ikm.data(), static_cast<int>(ikm.size())) < 0) {
    return Error("cannot encode the shared secret");
  }
  SessionKey key;
  std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> kctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
  char digest[] = "SHA256";
  // No salt or info is given, and both sides must agree on that. The entries point into digest and
  // ikm, so these must stay intact until the derivation has run.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm.data(), ikm.size()),
      OSSL_PARAM_construct_end(),
  };
  const bool ok = kctx && EVP_KDF_derive(kctx.get(), key.key_.data(), key.key_.size(), params) == 1;
  // Wiped before the result is looked at, so success and failure both pass through here.
  OPENSSL_cleanse(ikm.data(), ikm.size());
  if (!ok) return Error("cannot derive the session key");
  return key;
}

Result<SessionKey::Sealed> SessionKey::encrypt(const std::string& plaintext) const {
  Sealed out;
  out.iv.resize(kBlock);
  if (RAND_bytes(out.iv.data(), static_cast<int>(kBlock)) != 1) return Error("no random bytes for the IV");
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  // Padding adds 1 to 16 bytes, so one extra block is enough room. For 20 bytes the buffer is 36,
  // Update writes 16 and Final 16, and the result is cut to 32; an empty text still gives 16.
  out.ciphertext.resize(plaintext.size() + kBlock);
  int n1 = 0;
  int n2 = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key_.data(), out.iv.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.ciphertext.data(), &n1,
                        reinterpret_cast<const unsigned char*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.ciphertext.data() + n1, &n2) != 1) {
    return Error("cannot encrypt the secret");
  }
  out.ciphertext.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}

Result<std::string> SessionKey::decrypt(const Bytes& iv, const Bytes& ciphertext) const {
  // Padded CBC output is at least one block and a whole number of blocks, so other lengths are
  // refused before any decryption.
  if (iv.size() != kBlock || ciphertext.empty() || ciphertext.size() % kBlock != 0) {
    return Error("the service sent a malformed secret");
  }
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  // Update may write up to a block more than its input, hence the spare block. For 32 bytes of
  // ciphertext holding a 20-byte secret the buffer is 48, n1 is 16 and n2 is 4.
  std::string plain(ciphertext.size() + kBlock, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  int n1 = 0;
  int n2 = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key_.data(), iv.data()) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out, &n1, ciphertext.data(), static_cast<int>(ciphertext.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + n1, &n2) != 1) {
    // Update may already have written plaintext by the time Final rejects the padding.
    OPENSSL_cleanse(plain.data(), plain.size());
    return Error("cannot decrypt the secret");
  }
  // Shrinking keeps the buffer, so the padding bytes beyond are wiped first.
  const auto used = static_cast<std::size_t>(n1 + n2);
  OPENSSL_cleanse(plain.data() + used, plain.size() - used);
  plain.resize(used);
  return plain;
}

}  // namespace tarrydex::auth
