# update: release records, version comparison, remembered version, the
# archive reader, the digest and the in-place replacement of the executable.
tarrydex_library(tarrydex_update src/update
  DEPS tarrydex_api tarrydex_net PkgConfig::ARCHIVE PkgConfig::SIMDJSON PkgConfig::CURL PkgConfig::FMT OpenSSL::Crypto)

tarrydex_test(update_unit_tests
  SOURCES tests/unit/update/release_test.cpp tests/unit/update/archive_test.cpp
          tests/unit/update/replace_test.cpp tests/unit/update/progress_test.cpp
          tests/unit/update/release_binary_test.cpp
  DEPS tarrydex_update tarrydex_test_support
  TIMEOUT 120)

if(TARRYDEX_FUZZ)
  # clang libFuzzer over the archive reader; run with fuzz/corpus/archive.
  add_executable(fuzz_archive fuzz/archive_fuzz.cpp)
  target_compile_options(fuzz_archive PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_archive PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_archive PRIVATE tarrydex_update)
endif()
