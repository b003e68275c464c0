# auth: the token store (Secret Service over the session bus, with a private
# file as fallback) and the login's terminal prompts.
tarrydex_library(tarrydex_auth src/auth DEPS tarrydex_core PkgConfig::DBUS OpenSSL::Crypto PkgConfig::FMT)

if(TARRYDEX_TESTS)
  # A private session bus with an unlocked gnome-keyring-daemon on it, or with
  # the tests' own Secret Service that offers only plain sessions.
  add_library(tarrydex_keyring_support STATIC tests/support/keyring.cpp)
  target_include_directories(tarrydex_keyring_support PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(tarrydex_keyring_support PRIVATE ${TARRYDEX_WARNINGS})
  target_link_libraries(tarrydex_keyring_support PUBLIC tarrydex_test_support PkgConfig::DBUS)
  target_compile_definitions(tarrydex_keyring_support PRIVATE TARRYDEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()

tarrydex_test(auth_unit_tests
  SOURCES tests/unit/auth/token_file_test.cpp tests/unit/auth/session_bus_test.cpp
          tests/unit/auth/line_editor_test.cpp
  DEPS tarrydex_auth tarrydex_test_support
  TIMEOUT 120)

tarrydex_test(auth_keyring_tests
  SOURCES tests/integration/auth_keyring_test.cpp
  DEPS tarrydex_auth tarrydex_keyring_support
  TIMEOUT 180)

# One get_token per run, timed by bench/keyring.sh beside secret-tool.
tarrydex_bench(keyring_get_token SOURCES bench/keyring_get_token.cpp DEPS tarrydex_auth)
