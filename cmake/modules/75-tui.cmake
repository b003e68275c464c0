# tui: the full-screen application: its state, actions, keys, loop and views.
file(GLOB TARRYDEX_VIEW_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/tui/views/*.cpp)
tarrydex_library(tarrydex_tui src/tui EXTRA_SOURCES ${TARRYDEX_VIEW_SOURCES} DEPS tarrydex_ideas tarrydex_term)

# Every test file of the folder but the one that counts allocations.
file(GLOB TARRYDEX_TUI_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/unit/tui/*_test.cpp)
list(FILTER TARRYDEX_TUI_TESTS EXCLUDE REGEX "/huge_text_view_test\\.cpp$")
tarrydex_test(tui_unit_tests
  SOURCES ${TARRYDEX_TUI_TESTS} tests/unit/tui/fixtures.cpp tests/unit/tui/app_session.cpp
  DEPS tarrydex_tui tarrydex_test_context tarrydex_test_support
  TIMEOUT 120)

# Apart from the other view tests: it replaces the allocation functions to
# count what a frame allocates.
tarrydex_test(tui_huge_text_tests
  SOURCES tests/unit/tui/huge_text_view_test.cpp tests/unit/tui/fixtures.cpp
  DEPS tarrydex_tui tarrydex_test_context
  TIMEOUT 120)
