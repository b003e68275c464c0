// Password hashing (PBKDF2-HMAC-SHA256 with a random salt) and bearer tokens
// (random, stored only as their SHA-256 digest).
#pragma once

#include <optional>
#include <string>

namespace tarrydex::service {

// "pbkdf2-sha256$ITERATIONS$SALT_HEX$HASH_HEX"
std::optional<std::string> hash_password(const std::string& password);
bool verify_password(const std::string& password, const std::string& stored);

std::optional<std::string> new_token();              // 64 hex digits
std::string token_digest(const std::string& token);  // SHA-256, hex

}  // namespace tarrydex::service
