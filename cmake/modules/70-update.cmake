# Self-update: release records, version comparison, remembered version, the
# archive reader, the digest and the in-place replacement of the executable.
set(TARRYDEX_UPDATE_SOURCES
  src/update/archive.cpp
  src/update/cached_version.cpp
  src/update/digest.cpp
  src/update/http_get.cpp
  src/update/installer.cpp
  src/update/progress.cpp
  src/update/release.cpp
  src/update/release_binary.cpp
  src/update/replace.cpp
  src/update/stale_temp.cpp)
set(TARRYDEX_UPDATE_DEPS tarrydex_core tarrydex_api PkgConfig::ARCHIVE PkgConfig::SIMDJSON PkgConfig::CURL PkgConfig::FMT
  OpenSSL::Crypto)

tarrydex_library(tarrydex_update SOURCES ${TARRYDEX_UPDATE_SOURCES} DEPS ${TARRYDEX_UPDATE_DEPS})
if(TARRYDEX_FAULT_INJECTION)
  target_compile_definitions(tarrydex_update PRIVATE TARRYDEX_FAULT_INJECTION)
endif()

if(TARRYDEX_TESTS)
  # The program with the replacement's fault points compiled in; tests only,
  # never installed. Its own objects of the update sources take precedence
  # over the library's archive members.
  add_executable(tarrydex-faults src/main.cpp ${TARRYDEX_UPDATE_SOURCES})
  target_compile_options(tarrydex-faults PRIVATE ${TARRYDEX_WARNINGS})
  target_compile_definitions(tarrydex-faults PRIVATE TARRYDEX_FAULT_INJECTION)
  target_include_directories(tarrydex-faults PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tarrydex-faults PRIVATE tarrydex_startup tarrydex_commands ${TARRYDEX_UPDATE_DEPS})
endif()

# The unit tests never run the program, so unlike tarrydex_test() they do not
# wait for it to build.
if(TARRYDEX_TESTS)
  add_executable(update_unit_tests
    tests/unit/update/release_test.cpp tests/unit/update/archive_test.cpp
    tests/unit/update/replace_test.cpp tests/unit/update/progress_test.cpp
    tests/unit/update/release_binary_test.cpp)
  target_compile_options(update_unit_tests PRIVATE ${TARRYDEX_WARNINGS})
  target_include_directories(update_unit_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(update_unit_tests PRIVATE tarrydex_update tarrydex_test_support
    GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME update_unit_tests COMMAND update_unit_tests)
  set_tests_properties(update_unit_tests PROPERTIES TIMEOUT 120)
endif()

# Whole-process tests against the local reference service's releases folder.
if(TARGET tarrydex_service_support AND EXISTS ${PROJECT_SOURCE_DIR}/tests/integration/update_test.cpp)
  tarrydex_test(update_process_tests
    SOURCES tests/integration/update_test.cpp
    DEPS tarrydex_service_support tarrydex_test_support tarrydex_update
    TIMEOUT 300)
  add_dependencies(update_process_tests tarrydex-faults)
  target_link_libraries(update_process_tests PRIVATE tarrydex_screen_support)
  target_compile_definitions(update_process_tests PRIVATE TARRYDEX_FAULTS_BIN="$<TARGET_FILE:tarrydex-faults>")
endif()

if(TARRYDEX_FUZZ)
  # clang libFuzzer over the archive reader; run with fuzz/corpus/archive.
  add_executable(fuzz_archive fuzz/archive_fuzz.cpp src/update/archive.cpp src/update/release_binary.cpp)
  target_include_directories(fuzz_archive PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(fuzz_archive PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_archive PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_archive PRIVATE tarrydex_core PkgConfig::ARCHIVE)
endif()
