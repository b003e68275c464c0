# Run at build time (cmake -P): turns the Mozilla-derived root bundle into a
# C++ source, so the program verifies servers against roots fixed at build
# time instead of whatever the machine's store holds.
#   -DIN=<pem bundle> -DOUT=<generated .cpp>
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR byte_count "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUT}.tmp"
"// Generated from ${IN}; do not edit.\n"
"#include \"net/ca_bundle.hpp\"\n"
"namespace tarrydex {\n"
"namespace {\n"
"constexpr char kBundle[${byte_count}] = {${bytes}};\n"
"}  // namespace\n"
"std::string_view builtin_root_certificates() { return {kBundle, sizeof kBundle}; }\n"
"}  // namespace tarrydex\n")
file(RENAME "${OUT}.tmp" "${OUT}")
