# domain: the pure idea code: the focus score and the sort orders, the
# markdown document, and the words ideas are shown by.
tarrydex_library(tarrydex_domain src/domain DEPS tarrydex_api date::date)

tarrydex_test(domain_unit_tests
  SOURCES tests/unit/domain/focus_score_test.cpp tests/unit/domain/sort_test.cpp
          tests/unit/domain/markdown_test.cpp
  DEPS tarrydex_domain)
