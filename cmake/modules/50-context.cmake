# context: what a command or the application is given to work with.
tarrydex_library(tarrydex_context src/context DEPS tarrydex_auth tarrydex_cache tarrydex_net)

if(TARRYDEX_TESTS)
  # A context for in-process runs of the commands and the application, and
  # the in-memory idea service that can answer its requests.
  add_library(tarrydex_test_context STATIC tests/support/test_context.cpp tests/support/idea_service.cpp)
  target_include_directories(tarrydex_test_context PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(tarrydex_test_context PRIVATE ${TARRYDEX_WARNINGS})
  target_link_libraries(tarrydex_test_context PUBLIC tarrydex_context tarrydex_test_ideas GTest::gtest date::date)
endif()
