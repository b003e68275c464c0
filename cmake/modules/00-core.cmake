# core: the error value, output, user directories, text helpers, file
# descriptors, the terminal-mode guard, and the version.
configure_file(${PROJECT_SOURCE_DIR}/src/core/version.hpp.in ${PROJECT_BINARY_DIR}/generated/core/version.hpp @ONLY)
set(TARRYDEX_VERSION_TEXT ${PROJECT_VERSION})
configure_file(${PROJECT_SOURCE_DIR}/src/core/version.cpp.in ${PROJECT_BINARY_DIR}/generated/core/version.cpp @ONLY)
tarrydex_library(tarrydex_core src/core DEPS PkgConfig::FMT PkgConfig::UTF8PROC
  EXTRA_SOURCES ${PROJECT_BINARY_DIR}/generated/core/version.cpp)

if(TARRYDEX_TESTS)
  # Running programs, a throwaway user, for every test that needs them.
  add_library(tarrydex_test_support STATIC tests/support/process.cpp tests/support/sandbox.cpp)
  target_include_directories(tarrydex_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(tarrydex_test_support PRIVATE ${TARRYDEX_WARNINGS})
  target_link_libraries(tarrydex_test_support PUBLIC tarrydex_core GTest::gtest)
  target_compile_definitions(tarrydex_test_support PRIVATE TARRYDEX_BIN="$<TARGET_FILE:tarrydex>")
endif()

tarrydex_test(core_unit_tests
  SOURCES tests/unit/core/error_test.cpp tests/unit/core/output_test.cpp tests/unit/core/text_test.cpp
          tests/unit/core/terminal_mode_test.cpp tests/unit/core/fd_test.cpp tests/unit/core/dirs_test.cpp
  DEPS tarrydex_core tarrydex_test_support)
