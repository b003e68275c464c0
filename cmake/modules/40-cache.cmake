# cache: the SQLite idea cache.
tarrydex_library(tarrydex_cache src/cache DEPS tarrydex_api PkgConfig::SQLITE3 PkgConfig::FMT date::date)

if(TARRYDEX_TESTS)
  # Opens the cache named by the environment and writes generated ideas in
  # batches; two of them at once show how the file is shared.
  add_executable(cache_writer tests/unit/cache/cache_writer.cpp)
  target_compile_options(cache_writer PRIVATE ${TARRYDEX_WARNINGS})
  target_link_libraries(cache_writer PRIVATE tarrydex_cache)
endif()

tarrydex_test(cache_unit_tests
  SOURCES tests/unit/cache/cache_test.cpp tests/unit/cache/sync_age_test.cpp
          tests/unit/cache/concurrency_test.cpp tests/unit/cache/cache_fixture.cpp
  DEPS tarrydex_cache tarrydex_test_ideas tarrydex_test_support)
if(TARRYDEX_TESTS)
  add_dependencies(cache_unit_tests cache_writer)
  target_compile_definitions(cache_unit_tests PRIVATE CACHE_WRITER_BIN="$<TARGET_FILE:cache_writer>")
endif()

tarrydex_bench(cache_bench SOURCES bench/cache_bench.cpp DEPS tarrydex_cache)
