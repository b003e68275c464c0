// Clearing secrets (the password, copies of the token) from memory once they
// are no longer needed, in a way the compiler cannot optimise away.
#pragma once

#include <openssl/crypto.h>

#include <string>

namespace tarrydex {

inline void wipe(std::string& s) {
  OPENSSL_cleanse(s.data(), s.capacity());
  s.clear();
}

// Wipes the string when the scope ends, on every path.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& s) : s_(s) {}
  ~WipeOnExit() { wipe(s_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::string& s_;
};

}  // namespace tarrydex
