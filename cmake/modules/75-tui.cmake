# tui: the full-screen application: its state, actions, keys, loop and views.
file(GLOB TARRYDEX_VIEW_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/tui/views/*.cpp)
tarrydex_library(tarrydex_tui src/tui EXTRA_SOURCES ${TARRYDEX_VIEW_SOURCES} DEPS tarrydex_ideas tarrydex_term)

tarrydex_test(tui_unit_tests
  SOURCES tests/unit/tui/list_view_test.cpp tests/unit/tui/detail_view_test.cpp
          tests/unit/tui/search_view_test.cpp tests/unit/tui/keys_test.cpp
          tests/unit/tui/actions_test.cpp tests/unit/tui/clipboard_test.cpp tests/unit/tui/loop_test.cpp
          tests/unit/tui/session_test.cpp tests/unit/tui/slow_call_test.cpp tests/unit/tui/help_view_test.cpp
          tests/unit/tui/keymap_test.cpp tests/unit/tui/undo_test.cpp
          tests/unit/tui/live_filter_test.cpp tests/unit/tui/cached_start_test.cpp
          tests/unit/tui/fixtures.cpp tests/unit/tui/app_session.cpp
  DEPS tarrydex_tui tarrydex_test_context tarrydex_test_support
  TIMEOUT 120)

# Apart from the other view tests: it replaces the allocation functions to
# count what a frame allocates.
tarrydex_test(tui_huge_text_tests
  SOURCES tests/unit/tui/huge_text_view_test.cpp tests/unit/tui/fixtures.cpp
  DEPS tarrydex_tui tarrydex_test_context
  TIMEOUT 120)
