# api: the wire records, the one JSON reader and writer, and ApiClient.
# Two libraries of one folder: the records and the JSON path are pure (the
# domain code, the cache and the reference service read them without any
# HTTP), while the client alone needs the transport and with it libcurl.
tarrydex_library(tarrydex_api src/api EXCLUDE client.cpp DEPS tarrydex_core PkgConfig::SIMDJSON)
tarrydex_library(tarrydex_api_client src/api ONLY client.cpp DEPS tarrydex_api tarrydex_net)

if(TARRYDEX_TESTS)
  # Ideas made to measure, and the envelopes the idea endpoints wrap them in.
  add_library(tarrydex_test_ideas STATIC tests/support/ideas.cpp)
  target_include_directories(tarrydex_test_ideas PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(tarrydex_test_ideas PRIVATE ${TARRYDEX_WARNINGS})
  target_link_libraries(tarrydex_test_ideas PUBLIC tarrydex_api)
endif()

tarrydex_test(api_unit_tests
  SOURCES tests/unit/api/models_test.cpp tests/unit/api/refusal_test.cpp
  DEPS tarrydex_api)

tarrydex_test(api_client_tests
  SOURCES tests/unit/api/client_test.cpp
  DEPS tarrydex_api_client tarrydex_scripted_server tarrydex_test_support)

if(TARRYDEX_FUZZ)
  # Coverage feedback inside the decoder itself; the sanitizers come from
  # TARRYDEX_SANITIZE (configure both).
  target_compile_options(tarrydex_api PRIVATE -fsanitize=fuzzer-no-link)
endif()
# The release records are read by the same decoder: fuzz them here too.
tarrydex_fuzz(json_fuzz fuzz/json_fuzz.cpp DEPS tarrydex_api tarrydex_update)

# bench/json/run.sh drives this next to `jq -c .data` on the same body.
tarrydex_bench(json_decode_bench SOURCES bench/json/json_decode_bench.cpp DEPS tarrydex_api)
