# Core: error value, output facility, user directories, text helpers, and the
# start-up pieces (grammar and configuration).
tarrydex_library(tarrydex_core
  SOURCES src/core/error.cpp src/core/output.cpp src/core/dirs.cpp src/core/text.cpp
          src/core/small_file.cpp
  DEPS PkgConfig::FMT PkgConfig::UTF8PROC)

tarrydex_library(tarrydex_startup
  SOURCES src/cli_args.cpp src/config.cpp
  DEPS tarrydex_core)
target_compile_definitions(tarrydex_startup PRIVATE
  TARRYDEX_DEFAULT_API_URL="${TARRYDEX_DEFAULT_API_URL}")

if(TARRYDEX_TESTS)
  add_library(tarrydex_test_support STATIC tests/support/process.cpp tests/support/sandbox.cpp)
  target_include_directories(tarrydex_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(tarrydex_test_support PRIVATE ${TARRYDEX_WARNINGS})
  target_link_libraries(tarrydex_test_support PUBLIC tarrydex_core GTest::gtest)
  target_compile_definitions(tarrydex_test_support PRIVATE TARRYDEX_BIN="$<TARGET_FILE:tarrydex>")
endif()

tarrydex_test(core_unit_tests
  SOURCES tests/unit/core/error_test.cpp tests/unit/core/output_test.cpp tests/unit/core/text_test.cpp
          tests/unit/core/cli_args_test.cpp tests/unit/core/config_test.cpp
  DEPS tarrydex_startup)

tarrydex_test(startup_process_tests
  SOURCES tests/integration/startup_test.cpp
  DEPS tarrydex_test_support)

if(TARRYDEX_FUZZ)
  add_executable(toml_fuzz fuzz/toml_fuzz.cpp)
  target_compile_options(toml_fuzz PRIVATE -fsanitize=fuzzer ${TARRYDEX_WARNINGS})
  target_link_options(toml_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(toml_fuzz PRIVATE tarrydex_startup)
endif()
