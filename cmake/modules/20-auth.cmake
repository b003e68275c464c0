# Credentials: the token store (Secret Service over the session bus, with a
# private file as fallback) and the terminal prompts of the login.
tarrydex_library(tarrydex_auth
  SOURCES src/auth/session_bus.cpp src/auth/session_crypto.cpp src/auth/secret_service.cpp
          src/auth/line_editor.cpp src/auth/terminal_mode.cpp src/auth/prompt.cpp
          src/auth/token_store.cpp
  DEPS tarrydex_core PkgConfig::DBUS OpenSSL::Crypto PkgConfig::FMT)

if(TARRYDEX_TESTS)
  # A private session bus with an unlocked gnome-keyring-daemon on it, or with
  # the tests' own Secret Service that offers only plain sessions.
  add_library(tarrydex_keyring_support STATIC tests/support/keyring.cpp)
  target_include_directories(tarrydex_keyring_support PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(tarrydex_keyring_support PRIVATE ${TARRYDEX_WARNINGS})
  target_link_libraries(tarrydex_keyring_support PUBLIC tarrydex_test_support PkgConfig::DBUS)
  target_compile_definitions(tarrydex_keyring_support PRIVATE TARRYDEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

  tarrydex_test(auth_unit_tests
    SOURCES tests/unit/auth/token_file_test.cpp tests/unit/auth/session_bus_test.cpp
            tests/unit/auth/line_editor_test.cpp
    DEPS tarrydex_auth tarrydex_test_support
    TIMEOUT 120)
endif()

if(TARRYDEX_TESTS)
  tarrydex_test(auth_keyring_tests
    SOURCES tests/integration/auth_keyring_test.cpp
    DEPS tarrydex_auth tarrydex_keyring_support
    TIMEOUT 180)
endif()

if(TARRYDEX_TESTS)
  # The login and logout commands in a pseudo-terminal against the local
  # reference service; both support libraries come from later modules.
  tarrydex_test(auth_login_tests
    SOURCES tests/integration/auth_login_test.cpp
    DEPS tarrydex_screen_support tarrydex_service_support tarrydex_keyring_support
    TIMEOUT 240)
endif()

if(TARRYDEX_BENCH)
  # One get_token per run, timed by bench/keyring.sh beside secret-tool.
  add_executable(keyring_get_token bench/keyring_get_token.cpp)
  target_compile_options(keyring_get_token PRIVATE ${TARRYDEX_WARNINGS})
  target_link_libraries(keyring_get_token PRIVATE tarrydex_auth)
endif()
