# cli: one file per command, each run with its options in a context.
tarrydex_library(tarrydex_cli src/cli DEPS tarrydex_ideas tarrydex_update PkgConfig::UTF8PROC)

tarrydex_test(ideas_unit_tests
  SOURCES tests/unit/cli/ideas_format_test.cpp
  DEPS tarrydex_cli)

# Every command run in-process against a fake service, with captured streams.
tarrydex_test(cli_command_tests
  SOURCES tests/unit/cli/command_fixture.cpp tests/unit/cli/list_test.cpp tests/unit/cli/search_test.cpp
          tests/unit/cli/show_test.cpp tests/unit/cli/done_test.cpp tests/unit/cli/export_test.cpp
          tests/unit/cli/session_test.cpp tests/unit/cli/login_test.cpp
  DEPS tarrydex_cli tarrydex_test_context
  TIMEOUT 120)
