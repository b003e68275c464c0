# update: release records, version comparison, remembered version, the
# release requests (through the one HTTP transport), the archive reader, the
# digest and the in-place replacement of the executable.
tarrydex_library(tarrydex_update src/update
  DEPS tarrydex_api tarrydex_net PkgConfig::ARCHIVE PkgConfig::FMT OpenSSL::Crypto)

tarrydex_test(update_unit_tests
  SOURCES tests/unit/update/release_test.cpp tests/unit/update/archive_test.cpp
          tests/unit/update/replace_test.cpp tests/unit/update/progress_test.cpp
          tests/unit/update/release_binary_test.cpp
  DEPS tarrydex_update tarrydex_test_support
  TIMEOUT 120)

# The `update` command in-process: its requests and policy through a fake
# transport, and the real transport against local peers that redirect or
# go silent.
tarrydex_test(update_command_tests
  SOURCES tests/unit/update/update_command_test.cpp
  DEPS tarrydex_cli tarrydex_test_context tarrydex_scripted_server tarrydex_update
  TIMEOUT 120)

# Every call of the API client and of the update against peers whose answer
# never ends, trickles, or announces more than the call accepts.
tarrydex_test(bounded_answer_tests
  SOURCES tests/unit/net/bounded_answers_test.cpp
  DEPS tarrydex_update tarrydex_api tarrydex_scripted_server
  TIMEOUT 180)

if(TARRYDEX_FUZZ)
  # clang libFuzzer over the archive reader; run with fuzz/corpus/archive.
  add_executable(fuzz_archive fuzz/archive_fuzz.cpp)
  target_compile_options(fuzz_archive PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_archive PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_archive PRIVATE tarrydex_update)
endif()
