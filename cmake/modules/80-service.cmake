# The local reference service (a stand-in for the hosted one) and the test
# support that starts it.
file(GLOB TARRYDEX_SERVICE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/service/*.cpp)
add_executable(tarrydex-service ${TARRYDEX_SERVICE_SOURCES})
target_compile_options(tarrydex-service PRIVATE ${TARRYDEX_WARNINGS})
target_include_directories(tarrydex-service PRIVATE ${PROJECT_SOURCE_DIR}/service)
target_link_libraries(tarrydex-service PRIVATE tarrydex_api PkgConfig::HTTPLIB PkgConfig::SQLITE3
                      PkgConfig::SIMDJSON PkgConfig::UTF8PROC OpenSSL::Crypto Threads::Threads)

if(TARRYDEX_TESTS)
  add_library(tarrydex_service_support STATIC tests/support/service.cpp)
  target_include_directories(tarrydex_service_support PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(tarrydex_service_support PRIVATE ${TARRYDEX_WARNINGS})
  target_link_libraries(tarrydex_service_support PUBLIC tarrydex_test_support tarrydex_api PkgConfig::HTTPLIB PkgConfig::SIMDJSON)
  target_compile_definitions(tarrydex_service_support PRIVATE
    TARRYDEX_SERVICE_BIN="$<TARGET_FILE:tarrydex-service>"
    TARRYDEX_SERVICE_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  add_dependencies(tarrydex_service_support tarrydex-service)
endif()

foreach(t contract service)
  tarrydex_test(api_${t}_tests
    SOURCES tests/integration/api_${t}_test.cpp
    DEPS tarrydex_api_client tarrydex_service_support)
  if(TARRYDEX_TESTS)
    target_compile_definitions(api_${t}_tests PRIVATE TARRYDEX_SERVICE_BIN_FOR_TESTS="$<TARGET_FILE:tarrydex-service>")
  endif()
endforeach()
