# Presentation of ideas that needs no I/O: the focus score with the sort
# orders, and the markdown document. Both read only the Idea struct.
tarrydex_library(tarrydex_present
  SOURCES src/focus_score.cpp src/markdown/markdown.cpp
  DEPS tarrydex_core tarrydex_api date::date)

tarrydex_test(present_unit_tests
  SOURCES tests/unit/focus/focus_score_test.cpp tests/unit/focus/sort_test.cpp
          tests/unit/markdown/markdown_test.cpp
  DEPS tarrydex_present)
