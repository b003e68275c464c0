// Reads the token once through the token store, for timing beside
// `secret-tool lookup`. Prints only the token's length.
#include <cstdio>

#include "auth/token_store.hpp"

int main() {
  auto token = tarrydex::auth::get_token();
  if (!token.ok() || !token.value()) return 1;
  std::printf("%zu\n", token.value()->size());
  return 0;
}
