# Service API: wire records (JSON read/write), the HTTP layer and ApiClient.
set(TARRYDEX_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH
    "PEM bundle of public roots built into the program")
set(TARRYDEX_CA_SOURCE ${PROJECT_BINARY_DIR}/generated/ca_bundle.cpp)
add_custom_command(
  OUTPUT ${TARRYDEX_CA_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/generated
  COMMAND ${CMAKE_COMMAND} -DIN=${TARRYDEX_CA_BUNDLE} -DOUT=${TARRYDEX_CA_SOURCE}
          -P ${PROJECT_SOURCE_DIR}/src/api/ca_bundle_embed.cmake
  DEPENDS ${TARRYDEX_CA_BUNDLE} ${PROJECT_SOURCE_DIR}/src/api/ca_bundle_embed.cmake
  COMMENT "Embedding the root certificate bundle")

file(GLOB TARRYDEX_API_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/api/*.cpp)
tarrydex_library(tarrydex_api
  SOURCES ${TARRYDEX_API_SOURCES} ${TARRYDEX_CA_SOURCE}
  DEPS tarrydex_core PkgConfig::SIMDJSON PkgConfig::CURL OpenSSL::SSL OpenSSL::Crypto)

tarrydex_test(api_unit_tests
  SOURCES tests/unit/api/models_test.cpp
  DEPS tarrydex_api)

pkg_check_modules(HTTPLIB IMPORTED_TARGET cpp-httplib)
if(TARRYDEX_TESTS AND HTTPLIB_FOUND)
  # An in-process scripted HTTP(S) server that tests of any module can use.
  add_library(tarrydex_scripted_server STATIC tests/support/scripted_server.cpp)
  target_include_directories(tarrydex_scripted_server PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(tarrydex_scripted_server PRIVATE ${TARRYDEX_WARNINGS})
  target_link_libraries(tarrydex_scripted_server PUBLIC PkgConfig::HTTPLIB Threads::Threads)

  tarrydex_test(api_client_tests
    SOURCES tests/unit/api/client_test.cpp
    DEPS tarrydex_api tarrydex_scripted_server tarrydex_test_support)
endif()

if(TARRYDEX_FUZZ)
  # Coverage feedback inside the decoder itself; the sanitizers come from
  # TARRYDEX_SANITIZE (configure both).
  target_compile_options(tarrydex_api PRIVATE -fsanitize=fuzzer-no-link)
  add_executable(json_fuzz fuzz/json_fuzz.cpp)
  target_compile_options(json_fuzz PRIVATE -fsanitize=fuzzer ${TARRYDEX_WARNINGS})
  target_link_options(json_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(json_fuzz PRIVATE tarrydex_api)
endif()

if(TARRYDEX_BENCH)
  # bench/json/run.sh drives this next to jq and simdjson's DOM parse.
  add_executable(json_decode_bench bench/json/json_decode_bench.cpp)
  target_compile_options(json_decode_bench PRIVATE ${TARRYDEX_WARNINGS})
  target_link_libraries(json_decode_bench PRIVATE tarrydex_api)
endif()
