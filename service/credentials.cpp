/*
 * Turns passwords into self-describing text records and checks them, and makes bearer tokens with
 * their digests. hash_password and verify_password both go through derive, so they run the same
 * key derivation; the record carries its own salt and iteration count for the later check. Binary
 * values are written as lowercase hex, which keeps the '$' separators unambiguous.
 */
#include "credentials.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <vector>

namespace tarrydex::service {
namespace {

// Written into each new record; verify_password takes the count from the record, so changing this
// leaves existing passwords valid.
constexpr int kIterations = 100'000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

std::string hex(const unsigned char* p, std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += kHex[p[i] >> 4];
    out += kHex[p[i] & 0xf];
  }
  return out;
}

// Reads back only what hex writes: "1f" gives 1 * 16 + 15 = 31, while odd lengths and uppercase
// digits give nullopt.
std::optional<std::vector<unsigned char>> unhex(const std::string& s) {
  if (s.size() % 2) return std::nullopt;
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i < s.size(); i += 2) {
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int hi = nibble(s[i]), lo = nibble(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return out;
}

bool derive(const std::string& password, const unsigned char* salt, int salt_len, int iterations,
            unsigned char* out) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, salt_len, iterations,
                           EVP_sha256(), kHashBytes, out) == 1;
}

}  // namespace

std::optional<std::string> hash_password(const std::string& password) {
  unsigned char salt[kSaltBytes];
  unsigned char hash[kHashBytes];
  if (RAND_bytes(salt, sizeof salt) != 1) return std::nullopt;
  if (!derive(password, salt, sizeof salt, kIterations, hash)) return std::nullopt;
  return "pbkdf2-sha256$" + std::to_string(kIterations) + "$" + hex(salt, sizeof salt) + "$" +
         hex(hash, sizeof hash);
}

bool verify_password(const std::string& password, const std::string& stored) {
  const auto a = stored.find('$');
  // If a separator is missing, npos + 1 wraps to 0 and the search starts over, so one check after
  // all three finds is enough.
  const auto b = stored.find('$', a + 1);
  const auto c = stored.find('$', b + 1);
  if (a == std::string::npos || b == std::string::npos || c == std::string::npos) return false;
  if (stored.substr(0, a) != "pbkdf2-sha256") return false;
  const int iterations = std::atoi(stored.substr(a + 1, b - a - 1).c_str());
  const auto salt = unhex(stored.substr(b + 1, c - b - 1));
  const auto expected = unhex(stored.substr(c + 1));
  // atoi gives 0 for text without a leading number, which is refused here; the length check keeps
  // the comparison below within expected.
  if (iterations <= 0 || !salt || !expected || expected->size() != kHashBytes) return false;
  unsigned char hash[kHashBytes];
  if (!derive(password, salt->data(), static_cast<int>(salt->size()), iterations, hash)) return false;
  return CRYPTO_memcmp(hash, expected->data(), kHashBytes) == 0;
}

std::optional<std::string> new_token() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::nullopt;
  return hex(bytes, sizeof bytes);
}

// Unsalted, so the same token gives the same digest and a session can be looked up by it.
std::string token_digest(const std::string& token) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
  return hex(digest, sizeof digest);
}

}  // namespace tarrydex::service
