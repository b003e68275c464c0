# Tests and the benchmark of the terminal application.
if(NOT TARRYDEX_TESTS OR NOT TARGET tarrydex_term OR NOT TARGET tarrydex_cache OR NOT TARGET tarrydex_present)
  return()
endif()

if(TARGET tarrydex_scripted_server)
  tarrydex_test(tui_unit_tests
    SOURCES tests/unit/tui/list_view_test.cpp tests/unit/tui/detail_view_test.cpp
            tests/unit/tui/search_view_test.cpp tests/unit/tui/keys_test.cpp
            tests/unit/tui/actions_test.cpp tests/unit/tui/clipboard_test.cpp tests/unit/tui/loop_test.cpp
            tests/unit/tui/fixtures.cpp
    DEPS tarrydex_tui tarrydex_scripted_server tarrydex_test_support
    TIMEOUT 120)
endif()

# Apart from the other view tests: it replaces the allocation functions to
# count what a frame allocates.
tarrydex_test(tui_huge_text_tests
  SOURCES tests/unit/tui/huge_text_view_test.cpp tests/unit/tui/fixtures.cpp
  DEPS tarrydex_tui
  TIMEOUT 120)

if(TARGET tarrydex_service_support AND TARGET tarrydex_screen_support
   AND EXISTS ${PROJECT_SOURCE_DIR}/tests/integration/tui_program_test.cpp)
  tarrydex_test(tui_integration_tests
    SOURCES tests/integration/tui_program_test.cpp tests/integration/tui_clipboard_test.cpp
            tests/integration/tui_session.cpp
    DEPS tarrydex_service_support tarrydex_screen_support tarrydex_tui
    TIMEOUT 300)
endif()

if(TARRYDEX_BENCH AND TARGET tarrydex_screen_support AND EXISTS ${PROJECT_SOURCE_DIR}/bench/tui_bench.cpp)
  # Key-to-frame latency and idle output of the program over 10,000 cached ideas.
  add_executable(tui_bench bench/tui_bench.cpp)
  target_compile_options(tui_bench PRIVATE ${TARRYDEX_WARNINGS})
  target_include_directories(tui_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(tui_bench PRIVATE tarrydex_cache tarrydex_screen_support)
  add_dependencies(tui_bench tarrydex)
  target_compile_definitions(tui_bench PRIVATE TARRYDEX_BIN="$<TARGET_FILE:tarrydex>")
endif()
