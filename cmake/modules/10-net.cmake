# net: the one HTTP layer (libcurl with the root certificates built in), and
# a scripted transport for tests.
# The roots the program trusts: the public Mozilla list as Debian's
# ca-certificates package installs it, one file per certificate. Never the
# merged store that update-ca-certificates writes: it also holds every
# private CA this machine's administrator added, and a build would hand that
# trust to every user of it.
set(TARRYDEX_CA_DIR "" CACHE PATH
    "Folder of the public root certificates, one PEM file (.crt) each; empty: ca-certificates' mozilla folder")
set(tarrydex_ca_dir "${TARRYDEX_CA_DIR}")
if(NOT tarrydex_ca_dir)
  execute_process(COMMAND dpkg-query -L ca-certificates
                  OUTPUT_VARIABLE tarrydex_ca_files RESULT_VARIABLE tarrydex_ca_rc ERROR_QUIET)
  if(tarrydex_ca_rc EQUAL 0 AND tarrydex_ca_files MATCHES "(^|\n)(/[^\n]*/mozilla)(\n|$)")
    set(tarrydex_ca_dir "${CMAKE_MATCH_2}")
  else()
    set(tarrydex_ca_dir "/usr/share/ca-certificates/mozilla")
  endif()
endif()
file(GLOB TARRYDEX_CA_FILES CONFIGURE_DEPENDS "${tarrydex_ca_dir}/*.crt")
if(NOT TARRYDEX_CA_FILES)
  message(FATAL_ERROR "the public root certificates were not found: ${tarrydex_ca_dir} (Mozilla's list, one file "
                      "per certificate) is missing or empty. Install the Debian package ca-certificates "
                      "(scripts/install-deps installs everything the build needs), or point TARRYDEX_CA_DIR "
                      "at such a folder.")
endif()
list(SORT TARRYDEX_CA_FILES)
set(TARRYDEX_CA_DIR_USED "${tarrydex_ca_dir}" CACHE INTERNAL "The folder the built-in roots come from")
set(TARRYDEX_CA_LIST ${PROJECT_BINARY_DIR}/generated/ca_files.txt)
file(CONFIGURE OUTPUT ${TARRYDEX_CA_LIST} CONTENT "${TARRYDEX_CA_FILES}")
set(TARRYDEX_CA_SOURCE ${PROJECT_BINARY_DIR}/generated/ca_bundle.cpp)
add_custom_command(
  OUTPUT ${TARRYDEX_CA_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DLIST=${TARRYDEX_CA_LIST} -DOUT=${TARRYDEX_CA_SOURCE}
          -P ${PROJECT_SOURCE_DIR}/src/net/ca_bundle_embed.cmake
  DEPENDS ${TARRYDEX_CA_LIST} ${TARRYDEX_CA_FILES} ${PROJECT_SOURCE_DIR}/src/net/ca_bundle_embed.cmake
  COMMENT "Embedding the public root certificates")

tarrydex_library(tarrydex_net src/net
  EXTRA_SOURCES ${TARRYDEX_CA_SOURCE}
  DEPS tarrydex_core PkgConfig::CURL OpenSSL::SSL OpenSSL::Crypto)

if(TARRYDEX_TESTS)
  # An in-process scripted HTTP(S) server that tests of any module can use.
  add_library(tarrydex_scripted_server STATIC tests/support/scripted_server.cpp)
  target_include_directories(tarrydex_scripted_server PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(tarrydex_scripted_server PRIVATE ${TARRYDEX_WARNINGS})
  target_link_libraries(tarrydex_scripted_server PUBLIC PkgConfig::HTTPLIB Threads::Threads)
endif()

tarrydex_test(net_roots_tests
  SOURCES tests/unit/net/roots_test.cpp
  DEPS tarrydex_net tarrydex_scripted_server tarrydex_test_support)
if(TARRYDEX_TESTS)
  target_compile_definitions(net_roots_tests PRIVATE TARRYDEX_CA_DIR="${TARRYDEX_CA_DIR_USED}")
endif()

tarrydex_test(net_proxy_tests
  SOURCES tests/unit/net/proxy_test.cpp tests/unit/net/transfers_test.cpp
  DEPS tarrydex_net tarrydex_scripted_server
  TIMEOUT 120)
