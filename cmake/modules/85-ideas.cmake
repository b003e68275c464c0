# Tests of the idea commands: pure formatting, and whole-process runs
# against the local reference service.
tarrydex_test(ideas_unit_tests
  SOURCES tests/unit/cli/ideas_format_test.cpp
  DEPS tarrydex_commands)

if(TARGET tarrydex_service_support AND TARGET tarrydex_present)
  tarrydex_test(ideas_commands_tests
    SOURCES tests/integration/ideas_commands_test.cpp
    DEPS tarrydex_service_support tarrydex_present tarrydex_api)
endif()
