# net: the one HTTP layer (libcurl with the root certificates built in), and
# a scripted transport for tests.
set(TARRYDEX_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH
    "PEM bundle of public roots built into the program")
set(TARRYDEX_CA_SOURCE ${PROJECT_BINARY_DIR}/generated/ca_bundle.cpp)
add_custom_command(
  OUTPUT ${TARRYDEX_CA_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/generated
  COMMAND ${CMAKE_COMMAND} -DIN=${TARRYDEX_CA_BUNDLE} -DOUT=${TARRYDEX_CA_SOURCE}
          -P ${PROJECT_SOURCE_DIR}/src/net/ca_bundle_embed.cmake
  DEPENDS ${TARRYDEX_CA_BUNDLE} ${PROJECT_SOURCE_DIR}/src/net/ca_bundle_embed.cmake
  COMMENT "Embedding the root certificate bundle")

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
