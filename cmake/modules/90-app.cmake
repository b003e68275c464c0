# app: the registry of commands, the grammar, the setting, the dispatcher
# and the program's entry (src/app/), and the executable around them.
# toml++ is used header-only (see config.cpp): its include path is all it takes.
tarrydex_library(tarrydex_app src/app DEPS tarrydex_cli tarrydex_tui tarrydex_mcp CLI11::CLI11)
target_include_directories(tarrydex_app PRIVATE ${TOMLPP_INCLUDE_DIRS})
target_compile_definitions(tarrydex_app PRIVATE TARRYDEX_DEFAULT_API_URL="${TARRYDEX_DEFAULT_API_URL}")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 at -O1 (the demo's build) reports a false -Wnull-dereference
  # inside CLI11's string splitting (CLI::detail::split's emplace_back),
  # which the grammar's file pulls in; it stays visible.
  target_compile_options(tarrydex_app PRIVATE -Wno-error=null-dereference)
endif()

add_executable(tarrydex src/app/main.cpp)
target_compile_options(tarrydex PRIVATE ${TARRYDEX_WARNINGS})
target_link_libraries(tarrydex PRIVATE tarrydex_app)
install(TARGETS tarrydex RUNTIME DESTINATION bin)

# Start-up time is dominated by loading shared libraries. The small C
# libraries only some commands need are linked in statically, which keeps
# libxml2, ICU, libsystemd and libgcrypt (their shared forms' dependencies)
# out of every run.
option(TARRYDEX_STATIC_C_LIBS "Link libarchive, libdbus-1, SQLite and utf8proc statically" ON)
if(TARRYDEX_STATIC_C_LIBS)
  find_library(TARRYDEX_ARCHIVE_A libarchive.a)
  find_library(TARRYDEX_DBUS_A libdbus-1.a)
  find_library(TARRYDEX_SQLITE_A libsqlite3.a)
  find_library(TARRYDEX_UTF8PROC_A libutf8proc.a)
  # zlib stays shared in the ordinary build; the release links it in too.
  if(TARRYDEX_RELEASE)
    set(TARRYDEX_Z_LIB ${TARRYDEX_Z_A})
  else()
    find_library(TARRYDEX_Z_LIB z)
  endif()
  if(NOT (TARRYDEX_ARCHIVE_A AND TARRYDEX_DBUS_A AND TARRYDEX_SQLITE_A AND TARRYDEX_UTF8PROC_A AND TARRYDEX_Z_LIB))
    message(FATAL_ERROR "static C libraries not found: install libarchive-dev, libdbus-1-dev, libsqlite3-dev, libutf8proc-dev and zlib1g-dev, or configure with -DTARRYDEX_STATIC_C_LIBS=OFF")
  endif()
  add_library(tarrydex_sd_listen_stubs STATIC src/platform/sd_listen_stubs.c)
  set_property(TARGET PkgConfig::ARCHIVE PROPERTY INTERFACE_LINK_LIBRARIES "${TARRYDEX_ARCHIVE_A};${TARRYDEX_Z_LIB}")
  set_property(TARGET PkgConfig::DBUS PROPERTY INTERFACE_LINK_LIBRARIES
               "${TARRYDEX_DBUS_A};tarrydex_sd_listen_stubs;Threads::Threads")
  set_property(TARGET PkgConfig::SQLITE3 PROPERTY INTERFACE_LINK_LIBRARIES "${TARRYDEX_SQLITE_A};m;dl;Threads::Threads")
  set_property(TARGET PkgConfig::UTF8PROC PROPERTY INTERFACE_LINK_LIBRARIES "${TARRYDEX_UTF8PROC_A}")
endif()

tarrydex_test(app_unit_tests
  SOURCES tests/unit/app/cli_args_test.cpp tests/unit/app/config_test.cpp
  DEPS tarrydex_app)

tarrydex_test(startup_process_tests
  SOURCES tests/integration/startup_test.cpp
  DEPS tarrydex_test_support tarrydex_scripted_server)

tarrydex_test(auth_login_tests
  SOURCES tests/integration/auth_login_test.cpp
  DEPS tarrydex_screen_support tarrydex_service_support tarrydex_keyring_support
  TIMEOUT 240)

tarrydex_test(ideas_commands_tests
  SOURCES tests/integration/ideas_commands_test.cpp
  DEPS tarrydex_service_support tarrydex_screen_support tarrydex_scripted_server)

tarrydex_test(tui_integration_tests
  SOURCES tests/integration/tui_program_test.cpp tests/integration/tui_clipboard_test.cpp
          tests/integration/tui_session.cpp
  DEPS tarrydex_service_support tarrydex_screen_support tarrydex_tui
  TIMEOUT 300)

# The same program with the replacement's fault points armed from the
# environment (TARRYDEX_FAULT); tests only, never installed.
if(TARRYDEX_TESTS)
  add_executable(tarrydex-faults tests/faults/main.cpp)
  target_compile_options(tarrydex-faults PRIVATE ${TARRYDEX_WARNINGS})
  target_link_libraries(tarrydex-faults PRIVATE tarrydex_app)
endif()

# The same program as version 0.2.0, the release the update tests offer: its
# own version object is linked ahead of the library's, which is then never
# pulled in. Tests only, never installed.
if(TARRYDEX_TESTS)
  set(TARRYDEX_VERSION_TEXT 0.2.0)
  configure_file(${PROJECT_SOURCE_DIR}/src/core/version.cpp.in ${PROJECT_BINARY_DIR}/generated/next/version.cpp @ONLY)
  add_executable(tarrydex-next src/app/main.cpp ${PROJECT_BINARY_DIR}/generated/next/version.cpp)
  target_compile_options(tarrydex-next PRIVATE ${TARRYDEX_WARNINGS})
  target_link_libraries(tarrydex-next PRIVATE tarrydex_app)
endif()

tarrydex_test(update_process_tests
  SOURCES tests/integration/update_test.cpp
  DEPS tarrydex_service_support tarrydex_test_support tarrydex_update tarrydex_release_signing
       tarrydex_screen_support
  TIMEOUT 900)
if(TARRYDEX_TESTS)
  add_dependencies(update_process_tests tarrydex-faults tarrydex-next release_stand_in)
  target_compile_definitions(update_process_tests PRIVATE TARRYDEX_FAULTS_BIN="$<TARGET_FILE:tarrydex-faults>"
                             TARRYDEX_NEXT_BIN="$<TARGET_FILE:tarrydex-next>"
                             TARRYDEX_STAND_IN_BIN="$<TARGET_FILE:release_stand_in>")
endif()

# Key-to-frame latency and idle output of the program over 10,000 cached ideas.
tarrydex_bench(tui_bench SUPPORT SOURCES bench/tui_bench.cpp DEPS tarrydex_cache tarrydex_screen_support
               RUNS tarrydex TARRYDEX_BIN)

# The configuration loader; run with fuzz/corpus/toml.
tarrydex_fuzz(toml_fuzz fuzz/toml_fuzz.cpp DEPS tarrydex_app)

# Configures the project with a package taken away, and expects to be told.
tarrydex_test(build_tests
  SOURCES tests/integration/build_test.cpp
  DEPS tarrydex_test_support
  TIMEOUT 300)
