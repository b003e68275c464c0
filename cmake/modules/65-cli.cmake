# cli: one file per command, each run with its options in a context.
tarrydex_library(tarrydex_cli src/cli DEPS tarrydex_ideas tarrydex_update PkgConfig::UTF8PROC)

tarrydex_test(cli_unit_tests
  SOURCES tests/unit/cli/ideas_format_test.cpp
  DEPS tarrydex_cli)

# Every command run in-process against a fake service, with captured
# streams: each command's test file beside the others.
file(GLOB TARRYDEX_COMMAND_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/unit/cli/*_test.cpp)
list(FILTER TARRYDEX_COMMAND_TESTS EXCLUDE REGEX "/ideas_format_test\\.cpp$")
tarrydex_test(cli_command_tests
  SOURCES tests/unit/cli/command_fixture.cpp ${TARRYDEX_COMMAND_TESTS}
  DEPS tarrydex_cli tarrydex_test_context
  TIMEOUT 120)
