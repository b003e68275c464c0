# ideas: the idea source over the service and the cache.
tarrydex_library(tarrydex_ideas src/ideas DEPS tarrydex_domain tarrydex_context tarrydex_api_client date::date)

tarrydex_test(present_unit_tests
  SOURCES tests/unit/focus/focus_score_test.cpp tests/unit/focus/sort_test.cpp
          tests/unit/markdown/markdown_test.cpp
  DEPS tarrydex_domain)
