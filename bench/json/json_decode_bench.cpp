// Decode rate of the /ideas answer along the path `list` takes: the body,
// received into a buffer with kReadPadding spare bytes, is walked by
// RecordReader::each_idea_in_response, and each idea is handed to a sink that
// keeps it only until the next one arrives (as the top-N intake does for all
// but the few it keeps).
//   json_decode_bench FILE [SECONDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "api/models.hpp"

namespace {

template <class F>
double megabytes_per_second(std::size_t bytes, double seconds, F&& run) {
  using clock = std::chrono::steady_clock;
  run();  // warm up
  std::size_t rounds = 0;
  const auto start = clock::now();
  double elapsed = 0;
  do {
    run();
    ++rounds;
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  } while (elapsed < seconds);
  return static_cast<double>(bytes) * static_cast<double>(rounds) / elapsed / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [SECONDS]\n", argv[0]);
    return 2;
  }
  const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string body = ss.str();
  body.reserve(body.size() + tarrydex::api::kReadPadding);

  std::size_t ideas = 0;
  auto check = tarrydex::api::RecordReader().each_idea_in_response(body, [&](tarrydex::Idea&&) { ++ideas; });
  if (!check.ok()) {
    std::fprintf(stderr, "decode failed: %s\n", check.error().message().c_str());
    return 1;
  }

  // Each read checks that every idea arrived, so nothing can be skipped.
  const auto read_all = [&](tarrydex::api::RecordReader& reader) {
    std::size_t seen = 0;
    tarrydex::Idea last;
    auto st = reader.each_idea_in_response(body, [&](tarrydex::Idea&& idea) {
      last = std::move(idea);
      ++seen;
    });
    if (!st.ok() || seen != ideas || last.uuid().empty()) std::abort();
  };
  // A `list` process makes one reader and reads one body with it.
  const double fresh = megabytes_per_second(body.size(), seconds, [&] {
    tarrydex::api::RecordReader reader;
    read_all(reader);
  });
  tarrydex::api::RecordReader kept;
  const double steady = megabytes_per_second(body.size(), seconds, [&] { read_all(kept); });

  std::printf("input: %zu bytes, %zu ideas\n", body.size(), ideas);
  std::printf("%-44s %10.1f MB/s\n", "tarrydex each_idea_in_response (as list)", fresh);
  std::printf("%-44s %10.1f MB/s\n", "tarrydex each_idea_in_response, reader kept", steady);
  return 0;
}
