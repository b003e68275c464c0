// Test helper: cache_writer PREFIX COUNT BATCH
// Opens the cache named by the environment and upserts COUNT generated
// ideas (uuids PREFIX-0 ...) in calls of BATCH ideas, searching the whole
// cache between calls. Any failure ends it with status 1 and the error.
#include <fmt/core.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cache/cache.hpp"

int main(int argc, char** argv) {
  using namespace tarrydex;
  if (argc != 4) {
    fmt::print(stderr, "usage: cache_writer PREFIX COUNT BATCH\n");
    return 2;
  }
  const std::string prefix = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  const long batch = std::strtol(argv[3], nullptr, 10);
  if (count < 0 || batch <= 0) return 2;

  auto cache = cache::Cache::open();
  if (!cache) {
    fmt::print(stderr, "open: {}\n", cache.error().report());
    return 1;
  }
  for (long start = 0; start < count; start += batch) {
    std::vector<Idea> ideas;
    for (long i = start; i < count && i < start + batch; ++i) {
      Idea idea;
      idea.set_id(i);
      idea.set_uuid(fmt::format("{}-{}", prefix, i));
      idea.set_user_id(1);
      idea.set_content(fmt::format("idea {} of {}", i, prefix));
      idea.set_created_at(fmt::format("2025-01-01T00:00:{:02}Z", i % 60));
      idea.set_updated_at(idea.created_at());
      ideas.push_back(std::move(idea));
    }
    if (auto st = cache->upsert_ideas(ideas); !st) {
      fmt::print(stderr, "upsert: {}", st.error().report());
      return 1;
    }
    // A read that scans every row, to contend with the other writer's
    // commits; it must also see this call's own write.
    auto found = cache->search_ideas(fmt::format("\"uuid\":\"{}\"", ideas.back().uuid()));
    if (!found) {
      fmt::print(stderr, "read: {}", found.error().report());
      return 1;
    }
    if (found->size() != 1) {
      fmt::print(stderr, "read: {} ideas for {}\n", found->size(), ideas.back().uuid());
      return 1;
    }
  }
  return 0;
}
