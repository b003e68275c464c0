# update: release records, version comparison, remembered version, the
# release requests (through the one HTTP transport), the archive reader, the
# digest and the in-place replacement of the executable.

# The public keys a release must be signed by, built into the program: every
# *.pem in the folder (each one Ed25519 "PUBLIC KEY"), so that a new key can
# be trusted beside the old one before releases are signed with it.
set(TARRYDEX_RELEASE_KEYS "${PROJECT_SOURCE_DIR}/keys/release" CACHE PATH
    "Folder of the PEM public keys whose signatures `update` accepts")
file(GLOB release_key_files CONFIGURE_DEPENDS ${TARRYDEX_RELEASE_KEYS}/*.pem)
list(SORT release_key_files)
# A test build also trusts a key of its own, made here, whose private half
# the tests sign their releases with; it never leaves the build tree, and no
# build without the tests trusts it.
if(TARRYDEX_TESTS)
  set(TARRYDEX_TEST_RELEASE_KEY ${PROJECT_BINARY_DIR}/test-release-key/release.key)
  set(test_release_pem ${PROJECT_BINARY_DIR}/test-release-key/trusted/test.pem)
  if(NOT EXISTS ${test_release_pem} OR NOT EXISTS ${TARRYDEX_TEST_RELEASE_KEY})
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/test-release-key/trusted)
    find_program(TARRYDEX_OPENSSL openssl REQUIRED)
    execute_process(COMMAND ${TARRYDEX_OPENSSL} genpkey -algorithm ed25519 -out ${TARRYDEX_TEST_RELEASE_KEY}
                    RESULT_VARIABLE made)
    file(CHMOD ${TARRYDEX_TEST_RELEASE_KEY} FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
    execute_process(COMMAND ${TARRYDEX_OPENSSL} pkey -in ${TARRYDEX_TEST_RELEASE_KEY} -pubout -out ${test_release_pem}
                    RESULT_VARIABLE derived)
    if(NOT made EQUAL 0 OR NOT derived EQUAL 0)
      file(REMOVE ${TARRYDEX_TEST_RELEASE_KEY} ${test_release_pem})
      message(FATAL_ERROR "could not make the tests' release key with ${TARRYDEX_OPENSSL}")
    endif()
  endif()
  list(APPEND release_key_files ${test_release_pem})
endif()
set(release_keys_code "")
set(release_key_count 0)
foreach(key_file ${release_key_files})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${key_file})
  file(READ ${key_file} pem)
  string(STRIP "${pem}" pem)
  if(NOT pem MATCHES "^-----BEGIN PUBLIC KEY-----\n[A-Za-z0-9+/=\n]+\n-----END PUBLIC KEY-----$")
    message(FATAL_ERROR "${key_file} is not one PEM public key (openssl pkey -pubout makes one)")
  endif()
  string(APPEND release_keys_code "    R\"(${pem}\n)\",\n")
  math(EXPR release_key_count "${release_key_count} + 1")
endforeach()
if(release_key_count EQUAL 0)
  message(FATAL_ERROR "no release key (*.pem) in ${TARRYDEX_RELEASE_KEYS}: no update could ever be installed")
endif()
configure_file(${PROJECT_SOURCE_DIR}/src/update/release_keys.cpp.in
               ${PROJECT_BINARY_DIR}/generated/update/release_keys.cpp @ONLY)

tarrydex_library(tarrydex_update src/update
  DEPS tarrydex_api tarrydex_net PkgConfig::ARCHIVE PkgConfig::FMT OpenSSL::Crypto
  EXTRA_SOURCES ${PROJECT_BINARY_DIR}/generated/update/release_keys.cpp)

if(TARRYDEX_TESTS)
  # Signs the tests' releases with the key the test build trusts.
  add_library(tarrydex_release_signing STATIC tests/support/release_signing.cpp)
  target_include_directories(tarrydex_release_signing PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(tarrydex_release_signing PRIVATE ${TARRYDEX_WARNINGS})
  target_link_libraries(tarrydex_release_signing PUBLIC tarrydex_update OpenSSL::Crypto)
  target_compile_definitions(tarrydex_release_signing PRIVATE
    TARRYDEX_TEST_RELEASE_KEY="${TARRYDEX_TEST_RELEASE_KEY}")
endif()

tarrydex_test(update_unit_tests
  SOURCES tests/unit/update/release_test.cpp tests/unit/update/archive_test.cpp
          tests/unit/update/replace_test.cpp tests/unit/update/progress_test.cpp
          tests/unit/update/release_binary_test.cpp tests/unit/update/trial_run_test.cpp
          tests/unit/update/package_owner_test.cpp tests/unit/update/signature_test.cpp
  DEPS tarrydex_update tarrydex_release_signing tarrydex_test_support
  TIMEOUT 120)
if(TARRYDEX_TESTS)
  target_compile_definitions(update_unit_tests PRIVATE TARRYDEX_RELEASE_KEYS="${TARRYDEX_RELEASE_KEYS}")
endif()

if(TARRYDEX_TESTS)
  # A small executable that plays a release in the tests, doing what the end
  # of its own file says (tests/support/release_stand_in.cpp).
  add_executable(release_stand_in tests/support/release_stand_in.cpp)
  target_compile_options(release_stand_in PRIVATE ${TARRYDEX_WARNINGS})
endif()

# The `update` command in-process: its requests and policy through a fake
# transport, the real transport against local peers that redirect or go
# silent, and installs into a temporary directory.
tarrydex_test(update_command_tests
  SOURCES tests/unit/update/update_command_test.cpp
  DEPS tarrydex_cli tarrydex_test_context tarrydex_scripted_server tarrydex_update tarrydex_release_signing
       tarrydex_test_support
  TIMEOUT 120)
if(TARRYDEX_TESTS)
  add_dependencies(update_command_tests release_stand_in)
  target_compile_definitions(update_command_tests PRIVATE
    TARRYDEX_STAND_IN_BIN="$<TARGET_FILE:release_stand_in>")
endif()

# Every call of the API client and of the update against peers whose answer
# never ends, trickles, or announces more than the call accepts.
tarrydex_test(bounded_answer_tests
  SOURCES tests/unit/net/bounded_answers_test.cpp
  DEPS tarrydex_update tarrydex_api_client tarrydex_scripted_server
  TIMEOUT 180)

# The archive reader; run with fuzz/corpus/archive.
tarrydex_fuzz(fuzz_archive fuzz/archive_fuzz.cpp DEPS tarrydex_update)
