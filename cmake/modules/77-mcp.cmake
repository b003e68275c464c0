# mcp: the agent server (tarrydex mcp): the protocol's envelope, the tools
# and resources over the idea source, and its loop.
tarrydex_library(tarrydex_mcp src/mcp DEPS tarrydex_ideas)

tarrydex_test(mcp_unit_tests
  SOURCES tests/unit/mcp/line_reader_test.cpp tests/unit/mcp/protocol_test.cpp
  DEPS tarrydex_mcp)

# The server driven by the protocol's official client (tests/mcp/, whose
# packages scripts/test installs with npm from the lock file) against the
# reference service.
if(TARRYDEX_TESTS)
  find_program(TARRYDEX_NODE node)
  if(NOT TARRYDEX_NODE)
    message(FATAL_ERROR "node not found: install Debian's nodejs and npm packages (scripts/install-deps)")
  endif()
  add_test(NAME mcp_sdk_test
    COMMAND ${TARRYDEX_NODE} --test --test-reporter=spec ${PROJECT_SOURCE_DIR}/tests/mcp/sdk_test.mjs)
  set_tests_properties(mcp_sdk_test PROPERTIES TIMEOUT 300 ENVIRONMENT
    "TARRYDEX_BIN=$<TARGET_FILE:tarrydex>;TARRYDEX_SERVICE=$<TARGET_FILE:tarrydex-service>;TARRYDEX_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endif()

# The message reader and the tools' arguments; run with fuzz/corpus/mcp.
tarrydex_fuzz(mcp_fuzz fuzz/mcp_fuzz.cpp DEPS tarrydex_mcp)
