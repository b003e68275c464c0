// Decode rate of the /ideas answer: our record decoder against simdjson's own
// DOM parse of the same bytes (which builds a tree but no records).
//   json_decode_bench FILE [SECONDS]
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/models.hpp"

namespace {

// Times `decode` while keeping every result alive, as a process that reads
// one answer does: no result is freed inside the measurement, so the figure
// holds decoding (allocation included) and not the release of earlier
// records. Rounds are bounded so memory stays modest.
template <class F>
double decode_rate(std::size_t bytes, F&& decode) {
  using clock = std::chrono::steady_clock;
  constexpr std::size_t kRounds = 12;
  double best = 0;
  for (int pass = 0; pass < 3; ++pass) {
    std::vector<decltype(decode())> kept;
    kept.reserve(kRounds);
    const auto t0 = clock::now();
    for (std::size_t k = 0; k < kRounds; ++k) kept.push_back(decode());
    const double t = std::chrono::duration<double>(clock::now() - t0).count();
    best = std::max(best, static_cast<double>(bytes) * kRounds / t / 1e6);
  }
  return best;
}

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
  // The HTTP layer receives a body of known length into a buffer with
  // kReadPadding spare bytes; so does this one.
  std::string body = ss.str();
  body.reserve(body.size() + tarrydex::kReadPadding);

  auto check = tarrydex::parse_ideas_response(body);
  if (!check.ok()) {
    std::fprintf(stderr, "decode failed: %s\n", check.error().message().c_str());
    return 1;
  }
  const std::size_t ideas = check->size();

  // Steady state, like the DOM parse below: the parser's buffers are kept.
  tarrydex::RecordReader reader;
  const double ours = megabytes_per_second(body.size(), seconds, [&] {
    auto r = reader.ideas_response(body, body.capacity());
    if (!r.ok() || r->size() != ideas) std::abort();
  });
  const double ours_decode_only = decode_rate(body.size(), [&] {
    auto r = reader.ideas_response(body, body.capacity());
    if (!r.ok() || r->size() != ideas) std::abort();
    return r;
  });
  // A first read in a fresh process pays for the buffers every time.
  const double ours_fresh = megabytes_per_second(body.size(), seconds, [&] {
    auto r = tarrydex::parse_ideas_response(body);
    if (!r.ok() || r->size() != ideas) std::abort();
  });
  const double dom_fresh = megabytes_per_second(body.size(), seconds, [&] {
    simdjson::dom::parser fresh;
    simdjson::dom::element root;
    if (fresh.parse(body).get(root)) std::abort();
  });

  simdjson::dom::parser parser;
  const simdjson::padded_string padded(body);
  const double dom = megabytes_per_second(body.size(), seconds, [&] {
    simdjson::dom::element root;
    if (parser.parse(padded).get(root)) std::abort();
  });

  std::printf("input: %zu bytes, %zu ideas\n", body.size(), ideas);
  std::printf("simdjson implementation: %s (DOM, runtime-selected)\n",
              simdjson::get_active_implementation()->name().c_str());
  std::printf("%-44s %10.1f MB/s\n", "tarrydex decode into records (kept)", ours_decode_only);
  std::printf("%-44s %10.1f MB/s\n", "simdjson DOM parse (no records)", dom);
  std::printf("ratio to DOM: %.2f\n", ours_decode_only / dom);
  std::printf("%-44s %10.1f MB/s\n", "tarrydex decode, freeing each result in loop", ours);
  std::printf("%-44s %10.1f MB/s\n", "tarrydex decode, fresh buffers each time", ours_fresh);
  std::printf("%-44s %10.1f MB/s\n", "simdjson DOM parse, fresh parser each time", dom_fresh);
  std::printf("ratio to DOM, both fresh: %.2f\n", ours_fresh / dom_fresh);
  return 0;
}
