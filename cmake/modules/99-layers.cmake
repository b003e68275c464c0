# The layering of src/ (scripts/check-layers), on small planted trees and on
# the real one.
if(TARRYDEX_TESTS)
  add_test(NAME layers_tests COMMAND bash ${PROJECT_SOURCE_DIR}/tests/scripts/check_layers_test.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(layers_tests PROPERTIES TIMEOUT 60)
endif()

# Every test file under tests/ is built and run (scripts/check-tests), on
# small planted trees; scripts/test runs it on the real build.
if(TARRYDEX_TESTS)
  add_test(NAME test_listing_tests COMMAND bash ${PROJECT_SOURCE_DIR}/tests/scripts/check_tests_test.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(test_listing_tests PROPERTIES TIMEOUT 60)
endif()

# scripts/release refuses to make a release it could not sign.
if(TARRYDEX_TESTS)
  add_test(NAME release_args_tests COMMAND bash ${PROJECT_SOURCE_DIR}/tests/scripts/release_args_test.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(release_args_tests PROPERTIES TIMEOUT 60)
endif()
