# Run at build time (cmake -P): joins the public root certificates, one PEM
# file each, into a C++ source, so the program verifies servers against roots
# fixed at build time instead of whatever the machine's store holds.
#   -DLIST=<file holding the ;-list of certificate files> -DOUT=<generated .cpp>
file(READ "${LIST}" files)
set(hex "")
foreach(f IN LISTS files)
  file(READ "${f}" text)
  if(NOT text MATCHES "-----BEGIN CERTIFICATE-----")
    message(FATAL_ERROR "${f} holds no PEM certificate")
  endif()
  file(READ "${f}" h HEX)
  # A file without a final line end would glue its END line to the next BEGIN.
  if(NOT h MATCHES "0a$")
    string(APPEND h "0a")
  endif()
  string(APPEND hex "${h}")
endforeach()
string(LENGTH "${hex}" hex_len)
math(EXPR byte_count "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUT}.tmp"
"// Generated from the certificates listed in ${LIST}; do not edit.\n"
"#include \"net/ca_bundle.hpp\"\n"
"namespace tarrydex::net {\n"
"namespace {\n"
"constexpr char kBundle[${byte_count}] = {${bytes}};\n"
"}  // namespace\n"
"std::string_view builtin_root_certificates() { return {kBundle, sizeof kBundle}; }\n"
"}  // namespace tarrydex::net\n")
file(RENAME "${OUT}.tmp" "${OUT}")
