# cli: one file per command, each run with its options in a context.
tarrydex_library(tarrydex_cli src/cli DEPS tarrydex_ideas tarrydex_update PkgConfig::UTF8PROC)

tarrydex_test(ideas_unit_tests
  SOURCES tests/unit/cli/ideas_format_test.cpp
  DEPS tarrydex_cli)
