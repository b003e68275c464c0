// The terminal application offline from its cache (no service), in a
// pseudo-terminal, in two situations:
//  - 10,000 ideas: the time from a key press (written to the terminal) to
//    the end of the frame that shows it, read back from the terminal, and
//    the bytes the program writes per second while nobody types;
//  - 20 ideas whose title and content are 1,000,000 characters each: the CPU
//    the program uses while nobody types, and the time from `j` to the end
//    of its frame, in the list and in the detail view;
//  - 10,000 and 100,000 cached ideas and a service that takes the request
//    and never answers: the time from starting the program to the end of
//    its first frame, which shows the cached ideas while the fetch runs.
// Targets: under 5 ms and 0 bytes; under 1 % of a core and under 16 ms;
// under 100 ms and under 1 s.
// Usage: tui_bench [keys] [idle-seconds]
#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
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

// `chars` characters (code points) of prose: words, spaces and a few
// accented letters, without line feeds, so one line holds all of it.
std::string long_text(std::size_t chars, std::size_t seed) {
  static const char* kWords[] = {"idée",    "about", "the",  "garden", "rain", "barrel", "würde", "soon",
                                 "collect", "water", "from", "roof",   "and",  "keep",   "it",    "clean"};
  std::string out;
  out.reserve(chars + chars / 4);
  std::size_t count = 0;
  for (std::size_t w = seed; count < chars; ++w) {
    std::string_view word = kWords[(w * 7) % std::size(kWords)];
    for (std::size_t i = 0; i < word.size() && count < chars; ++i) {
      out += word[i];
      // A character is its lead byte and the continuation bytes after it.
      if (i + 1 < word.size() && (static_cast<unsigned char>(word[i + 1]) & 0xC0) == 0x80) continue;
      ++count;
    }
    if (count < chars) {
      out += ' ';
      ++count;
    }
  }
  return out;
}

std::vector<Idea> make_huge_ideas(std::size_t n, std::size_t chars) {
  std::vector<Idea> ideas;
  ideas.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    Idea idea;
    idea.set_id(static_cast<std::int64_t>(i + 1));
    idea.set_uuid(fmt::format("{:08x}-bbbb-4ccc-8ddd-{:012x}", (i * 2654435761u) & 0xFFFFFFFFu, i));
    idea.set_user_id(1);
    idea.set_summary_title(long_text(chars, i));
    idea.set_content(long_text(chars, i + 100));
    idea.set_priority("high");
    idea.set_created_at(fmt::format("2025-01-{:02}T10:00:00.000000Z", 1 + i % 28));
    idea.set_updated_at(idea.created_at());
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

// Sends `key` and returns the milliseconds until the end of the frame it
// caused: the first byte may take up to `first_byte` to come, after which
// the frame is over once `quiet` passes without output. None if nothing came.
std::optional<double> key_to_frame_ms(PtyProcess& p, const char* key, std::chrono::milliseconds first_byte,
                                      std::chrono::milliseconds quiet) {
  const std::size_t before = p.output().size();
  const auto sent = Clock::now();
  p.send(key);
  while (p.output().size() == before && Clock::now() - sent < first_byte) p.pump(1ms);
  if (p.output().size() == before) return std::nullopt;
  const auto end = drain(p, quiet, Clock::now());
  return std::chrono::duration<double, std::milli>(end - sent).count();
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

std::string summary(const std::vector<double>& ms) {
  if (ms.empty()) return "no frame seen";
  return fmt::format("median {:.2f} ms  p95 {:.2f} ms  max {:.2f} ms", percentile(ms, 0.5),
                     percentile(ms, 0.95), *std::max_element(ms.begin(), ms.end()));
}

// A sandbox with a token and a cache holding `ideas`, and the program
// started in it (offline: the sandbox has no service).
struct Session {
  Sandbox sandbox;
  std::optional<PtyProcess> process;

  bool start(const std::vector<Idea>& ideas) {
    if (!fill(ideas)) return false;
    process.emplace(std::vector<std::string>{TARRYDEX_BIN}, sandbox.env, 50, 160);
    if (!process->wait_for_output(" OFFLINE ", 60s)) {
      std::fprintf(stderr, "the program did not show its list\n");
      return false;
    }
    drain(*process, 300ms, Clock::now());
    return true;
  }

  bool fill(const std::vector<Idea>& ideas) {
    sandbox.env["TERM"] = "xterm-256color";
    sandbox.write_file(sandbox.config_dir() / ".token", "bench-token");
    ::chmod((sandbox.config_dir() / ".token").c_str(), 0600);
    ::setenv("XDG_CACHE_HOME", sandbox.env["XDG_CACHE_HOME"].c_str(), 1);
    {
      auto cache = tarrydex::cache::Cache::open();
      if (!cache || !cache->upsert_ideas(ideas)) {
        std::fprintf(stderr, "cannot fill the cache\n");
        return false;
      }
    }
    return true;
  }

  void quit() {
    process->send("q");
    process->wait_exit(10s);
  }
};

// A service on the loopback address that takes every connection and
// request and never answers: the first fetch stays in flight.
class SilentService {
 public:
  SilentService() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
  }
  ~SilentService() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentService(const SilentService&) = delete;
  SilentService& operator=(const SilentService&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct BigList {
  std::vector<double> first_frame_ms;  // one per run
  std::vector<double> sort_ms;         // s: the next sort order, to the end of its frame
  std::vector<double> key_ms;          // j: one row down, to the end of its frame
};

// Milliseconds from starting the program over `n` cached ideas to the end
// of its first frame, once per run; the service never answers meanwhile.
// In the last run, the keys that act on the cached list at once: each sort
// order in turn, then rows down.
BigList first_frame_ms(std::size_t n, int runs) {
  BigList out;
  SilentService service;
  if (service.port() == 0) {
    std::fprintf(stderr, "cannot listen on the loopback address\n");
    return out;
  }
  Session s;
  s.sandbox.env["TARRYDEX_API_URL"] = fmt::format("http://localhost:{}/api", service.port());
  if (!s.fill(make_ideas(n))) return out;
  for (int i = 0; i < runs; ++i) {
    const auto started = Clock::now();
    s.process.emplace(std::vector<std::string>{TARRYDEX_BIN}, s.sandbox.env, 50, 160);
    if (!s.process->wait_for_output("Syncing…", 30s)) {
      std::fprintf(stderr, "no first frame over %zu cached ideas\n", n);
      return out;
    }
    const auto end = drain(*s.process, 40ms, Clock::now());
    out.first_frame_ms.push_back(std::chrono::duration<double, std::milli>(end - started).count());
    if (i == runs - 1) {
      for (int k = 0; k < 8; ++k) {
        if (auto ms = key_to_frame_ms(*s.process, "s", 10s, 40ms)) out.sort_ms.push_back(*ms);
      }
      for (int k = 0; k < 19; ++k) {
        if (auto ms = key_to_frame_ms(*s.process, "j", 10s, 40ms)) out.key_ms.push_back(*ms);
      }
    }
    s.quit();
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::atoi(argv[1]) : 200;
  const int idle_seconds = argc > 2 ? std::atoi(argv[2]) : 5;
  // At most 19, so that every j moves the selection down the 20 rows.
  const int huge_keys = std::clamp(keys / 20, 5, 19);

  std::vector<double> latencies_ms;
  double idle_bytes_per_s = 0;
  {
    Session s;
    if (!s.start(make_ideas(10000))) return 1;
    PtyProcess& p = *s.process;
    // Down through the open tab (the table scrolls after the first
    // screenful), then back up part of the way.
    for (int i = 0; i < keys; ++i) {
      const char* key = i < keys * 3 / 4 ? "j" : "k";
      if (auto ms = key_to_frame_ms(p, key, 40ms, 40ms)) {
        latencies_ms.push_back(*ms);
      } else {
        std::fprintf(stderr, "key %d drew nothing within 40 ms\n", i);
      }
    }
    drain(p, 300ms, Clock::now());
    const std::size_t idle_start = p.output().size();
    const auto idle_until = Clock::now() + std::chrono::seconds(idle_seconds);
    while (Clock::now() < idle_until) p.pump(50ms);
    idle_bytes_per_s =
        static_cast<double>(p.output().size() - idle_start) / static_cast<double>(idle_seconds);
    s.quit();
  }

  std::vector<double> huge_list_ms, huge_detail_ms;
  double huge_idle_list = 0, huge_idle_detail = 0;
  {
    Session s;
    if (!s.start(make_huge_ideas(20, 1'000'000))) return 1;
    PtyProcess& p = *s.process;
    huge_idle_list = tarrydex::testing::idle_cpu_percent(p, std::chrono::seconds(idle_seconds));
    // Each j moves the selection one row down the 20 rows; a frame may take
    // long without the fix, so the first byte is waited for generously.
    for (int i = 0; i < huge_keys; ++i) {
      if (auto ms = key_to_frame_ms(p, "j", 30s, 40ms)) huge_list_ms.push_back(*ms);
    }
    p.send("\r");
    drain(p, 500ms, Clock::now());
    for (int i = 0; i < huge_keys; ++i) {
      if (auto ms = key_to_frame_ms(p, "j", 30s, 40ms)) huge_detail_ms.push_back(*ms);
    }
    drain(p, 300ms, Clock::now());
    huge_idle_detail = tarrydex::testing::idle_cpu_percent(p, std::chrono::seconds(idle_seconds));
    s.quit();
  }

  const BigList at_10k = first_frame_ms(10'000, 5);
  const BigList at_100k = first_frame_ms(100'000, 3);

  fmt::print("ideas in the cache:              10000\n");
  fmt::print("key to end of frame ({} keys):  {}   target < 5 ms\n", keys, summary(latencies_ms));
  fmt::print("bytes written per idle second ({} s): {:.1f}   target 0\n", idle_seconds, idle_bytes_per_s);
  fmt::print("huge ideas in the cache:         20 of 1000000 characters (title and content)\n");
  fmt::print("huge, idle CPU in the list ({} s):   {:.2f} %   target < 1 %\n", idle_seconds, huge_idle_list);
  fmt::print("huge, idle CPU in the detail ({} s): {:.2f} %   target < 1 %\n", idle_seconds,
             huge_idle_detail);
  fmt::print("huge, j in the list to end of frame ({} keys):   {}   target < 16 ms\n", huge_keys,
             summary(huge_list_ms));
  fmt::print("huge, j in the detail to end of frame ({} keys): {}   target < 16 ms\n", huge_keys,
             summary(huge_detail_ms));
  fmt::print("first frame over 10000 cached ideas, start-up included ({} runs):  {}   target < 100 ms\n",
             at_10k.first_frame_ms.size(), summary(at_10k.first_frame_ms));
  fmt::print("first frame over 100000 cached ideas, start-up included ({} runs): {}   target < 1000 ms\n",
             at_100k.first_frame_ms.size(), summary(at_100k.first_frame_ms));
  fmt::print("100000 cached ideas, s (next sort order) to end of frame ({} keys): {}\n",
             at_100k.sort_ms.size(), summary(at_100k.sort_ms));
  fmt::print("100000 cached ideas, j to end of frame ({} keys): {}\n", at_100k.key_ms.size(),
             summary(at_100k.key_ms));
  return 0;
}
