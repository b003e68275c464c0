# term: the terminal toolkit: cells and styles, frame buffer with a diffing
# writer, layout, widgets, key decoding, and the terminal session over a
# back end (the controlling terminal, with restoration, or one in memory).
tarrydex_library(tarrydex_term src/term DEPS tarrydex_core PkgConfig::FMT PkgConfig::UTF8PROC)

if(TARRYDEX_TESTS)
  # A program in a pseudo-terminal, and a libvterm screen over its output.
  add_library(tarrydex_screen_support STATIC tests/support/pty.cpp tests/support/screen.cpp)
  target_include_directories(tarrydex_screen_support PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(tarrydex_screen_support PRIVATE ${TARRYDEX_WARNINGS})
  target_link_libraries(tarrydex_screen_support PUBLIC tarrydex_test_support PkgConfig::VTERM PkgConfig::FMT)

  # The toolkit demo the screen harness tests drive.
  add_executable(term_demo tests/term_demo/demo_main.cpp)
  target_compile_options(term_demo PRIVATE ${TARRYDEX_WARNINGS})
  target_link_libraries(term_demo PRIVATE tarrydex_term)
endif()

tarrydex_test(pty_support_tests
  SOURCES tests/unit/term/pty_test.cpp
  DEPS tarrydex_screen_support
  TIMEOUT 60)

tarrydex_test(term_unit_tests
  SOURCES tests/unit/term/layout_test.cpp tests/unit/term/widgets_test.cpp
          tests/unit/term/diff_writer_test.cpp tests/unit/term/input_test.cpp
          tests/unit/term/terminal_test.cpp
          tests/unit/term/tty_backend_test.cpp
  DEPS tarrydex_term tarrydex_screen_support
  TIMEOUT 60)

tarrydex_test(term_harness_tests
  SOURCES tests/unit/term/harness_test.cpp
  DEPS tarrydex_screen_support
  TIMEOUT 120)
if(TARRYDEX_TESTS)
  add_dependencies(term_harness_tests term_demo)
  target_compile_definitions(term_harness_tests PRIVATE TERM_DEMO_BIN="$<TARGET_FILE:term_demo>")
endif()

# Frame time, bytes per frame and idle CPU beside their targets (bench/term).
tarrydex_bench(term_bench SUPPORT SOURCES bench/term_bench.cpp DEPS tarrydex_term tarrydex_screen_support
               RUNS term_demo TERM_DEMO_BIN)
