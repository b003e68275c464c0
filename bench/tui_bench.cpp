// The terminal application over 10,000 cached ideas (no service, so it runs
// offline from the cache), in a pseudo-terminal:
//  - the time from a key press (written to the terminal) to the end of the
//    frame that shows it, read back from the terminal;
//  - the bytes the program writes per second while nobody types.
// Targets: under 5 ms, and 0 bytes.
// Usage: tui_bench [keys] [idle-seconds]
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cache/cache.hpp"
#include "support/pty.hpp"
#include "support/sandbox.hpp"

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using tarrydex::Idea;
using tarrydex::testing::PtyProcess;
using tarrydex::testing::Sandbox;

namespace {

std::vector<Idea> make_ideas(std::size_t n) {
  static const char* kPriorities[] = {"high", "medium", "low"};
  std::vector<Idea> ideas;
  ideas.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    Idea idea;
    idea.set_id(static_cast<std::int64_t>(i + 1));
    idea.set_uuid(fmt::format("{:08x}-aaaa-4bbb-8ccc-{:012x}", (i * 2654435761u) & 0xFFFFFFFFu, i));
    idea.set_user_id(1);
    idea.set_content(
        fmt::format("Idea number {} about something worth doing soon, with a longer tail of text", i));
    if (i % 2 == 0) idea.set_summary_title(fmt::format("Idea {}", i));
    if (i % 4 != 3) idea.set_priority(kPriorities[i % 3]);
    if (i % 3 == 0) idea.set_refinement_status("completed");
    idea.set_created_at(fmt::format("2025-{:02}-{:02}T10:00:00.000000Z", 1 + i % 12, 1 + i % 28));
    idea.set_updated_at(idea.created_at());
    if (i % 5 == 0) idea.set_completed_at("2025-12-01T00:00:00.000000Z");
    ideas.push_back(std::move(idea));
  }
  return ideas;
}

// Reads until `quiet` passes without output; returns when the last byte came.
Clock::time_point drain(PtyProcess& p, std::chrono::milliseconds quiet, Clock::time_point since) {
  Clock::time_point last = since;
  std::size_t seen = p.output().size();
  auto idle_from = Clock::now();
  while (Clock::now() - idle_from < quiet) {
    p.pump(1ms);
    if (p.output().size() != seen) {
      seen = p.output().size();
      last = Clock::now();
      idle_from = last;
    }
  }
  return last;
}

double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::atoi(argv[1]) : 200;
  const int idle_seconds = argc > 2 ? std::atoi(argv[2]) : 5;

  Sandbox sandbox;
  sandbox.env["TERM"] = "xterm-256color";
  sandbox.write_file(sandbox.config_dir() / ".token", "bench-token");
  ::chmod((sandbox.config_dir() / ".token").c_str(), 0600);
  ::setenv("XDG_CACHE_HOME", sandbox.env["XDG_CACHE_HOME"].c_str(), 1);
  {
    auto cache = tarrydex::Cache::open();
    if (!cache || !cache->upsert_ideas(make_ideas(10000))) {
      std::fprintf(stderr, "cannot fill the cache\n");
      return 1;
    }
  }

  PtyProcess p({TARRYDEX_BIN}, sandbox.env, 50, 160);
  if (!p.wait_for_output(" OFFLINE ", 30s)) {
    std::fprintf(stderr, "the program did not show its list\n");
    return 1;
  }
  drain(p, 300ms, Clock::now());

  // Down through the open tab (the table scrolls after the first screenful),
  // then back up part of the way.
  std::vector<double> latencies_ms;
  for (int i = 0; i < keys; ++i) {
    const char* key = i < keys * 3 / 4 ? "j" : "k";
    const std::size_t before = p.output().size();
    const auto sent = Clock::now();
    p.send(key);
    const auto end = drain(p, 40ms, sent);
    if (p.output().size() == before) {
      std::fprintf(stderr, "key %d drew nothing within 40 ms\n", i);
      continue;
    }
    latencies_ms.push_back(std::chrono::duration<double, std::milli>(end - sent).count());
  }

  drain(p, 300ms, Clock::now());
  const std::size_t idle_start = p.output().size();
  const auto idle_until = Clock::now() + std::chrono::seconds(idle_seconds);
  while (Clock::now() < idle_until) p.pump(50ms);
  const double idle_bytes_per_s =
      static_cast<double>(p.output().size() - idle_start) / static_cast<double>(idle_seconds);

  p.send("q");
  p.wait_exit(10s);

  fmt::print("ideas in the cache:              10000\n");
  fmt::print(
      "key to end of frame ({} keys):  median {:.2f} ms  p95 {:.2f} ms  max {:.2f} ms   target < 5 ms\n",
      keys, percentile(latencies_ms, 0.5), percentile(latencies_ms, 0.95),
      *std::max_element(latencies_ms.begin(), latencies_ms.end()));
  fmt::print("bytes written per idle second ({} s): {:.1f}   target 0\n", idle_seconds, idle_bytes_per_s);
  return 0;
}
