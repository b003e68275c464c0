/*
 * Hashes bytes with OpenSSL's one-shot digest call and compares hex digests as text.
 */
#include "update/digest.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace tarrydex::update {

Result<std::string> sha256_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  // Fails only when the crypto library cannot allocate.
  if (EVP_Digest(bytes.data(), bytes.size(), md.data(), &len, EVP_sha256(), nullptr) != 1) {
    return Error("SHA-256 digest failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // High half first, so the byte 0xaf becomes "af"; SHA-256 yields 32 bytes, hence 64 digits.
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 0x0f];
  }
  return out;
}

bool same_digest(std::string_view expected, std::string_view actual) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Passing both ends makes digests of different lengths unequal instead of reading past the
  // shorter one.
  return std::equal(expected.begin(), expected.end(), actual.begin(), actual.end(),
                    [&lower](char a, char b) { return lower(a) == lower(b); });
}

}  // namespace tarrydex::update
