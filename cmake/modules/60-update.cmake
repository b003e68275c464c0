# update: release records, version comparison, remembered version, the
# release requests (through the one HTTP transport), the archive reader, the
# digest and the in-place replacement of the executable.
tarrydex_library(tarrydex_update src/update
  DEPS tarrydex_api tarrydex_net PkgConfig::ARCHIVE PkgConfig::FMT OpenSSL::Crypto)

tarrydex_test(update_unit_tests
  SOURCES tests/unit/update/release_test.cpp tests/unit/update/archive_test.cpp
          tests/unit/update/replace_test.cpp tests/unit/update/progress_test.cpp
          tests/unit/update/release_binary_test.cpp tests/unit/update/trial_run_test.cpp
          tests/unit/update/package_owner_test.cpp tests/unit/update/signature_test.cpp
  DEPS tarrydex_update tarrydex_test_support
  TIMEOUT 120)

if(TARRYDEX_TESTS)
  # A small executable that plays a release in the tests, doing what the end
  # of its own file says (tests/support/release_stand_in.cpp).
  add_executable(release_stand_in tests/support/release_stand_in.cpp)
  target_compile_options(release_stand_in PRIVATE ${TARRYDEX_WARNINGS})
endif()

# The `update` command in-process: its requests and policy through a fake
# transport, the real transport against local peers that redirect or go
# silent, and installs into a temporary directory.
tarrydex_test(update_command_tests
  SOURCES tests/unit/update/update_command_test.cpp
  DEPS tarrydex_cli tarrydex_test_context tarrydex_scripted_server tarrydex_update tarrydex_test_support
  TIMEOUT 120)
if(TARRYDEX_TESTS)
  add_dependencies(update_command_tests release_stand_in)
  target_compile_definitions(update_command_tests PRIVATE
    TARRYDEX_STAND_IN_BIN="$<TARGET_FILE:release_stand_in>")
endif()

# Every call of the API client and of the update against peers whose answer
# never ends, trickles, or announces more than the call accepts.
tarrydex_test(bounded_answer_tests
  SOURCES tests/unit/net/bounded_answers_test.cpp
  DEPS tarrydex_update tarrydex_api_client tarrydex_scripted_server
  TIMEOUT 180)

if(TARRYDEX_FUZZ)
  # clang libFuzzer over the archive reader; run with fuzz/corpus/archive.
  add_executable(fuzz_archive fuzz/archive_fuzz.cpp)
  target_compile_options(fuzz_archive PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_archive PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_archive PRIVATE tarrydex_update)
endif()
