// Cache throughput against the sqlite3 shell on the same rows, in one run:
//   upsert_ideas of N generated ideas into an empty cache,
//   the sqlite3 shell inserting the same rows in one transaction,
//   upsert_ideas of the same N again (every row an update),
//   get_all_ideas of them, beside the shell selecting the same rows.
// Usage: cache_bench [N] [ROUNDS]; prints the median and the best round.
#include <fcntl.h>
#include <fmt/core.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cache/cache.hpp"

// Compares the program's cache with the sqlite3 shell on identical generated rows. main builds the
// ideas once, writes them out as an SQL script, then times both sides in each round on databases
// made fresh for that round. The steps within a round depend on order: the second upsert needs the
// rows of the first, and both reads need the rows those left behind. Timings collect in one Series
// per measurement and are reduced to medians and bests only after the last round. Any failure ends
// the process through fail.
extern char** environ;

namespace {

using namespace tarrydex;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Deterministic, so each run gets the same text. The table has 14 words and 13 is one less, so i
// walks it backwards, while seed * 7 picks the start: entry 0 for an even seed, 7 for an odd one.
// words(1, 3) takes entries 7, 6, 5: "battery write logger".
std::string words(std::size_t seed, std::size_t count) {
  static const char* const kWords[] = {"sensor",   "garden", "moisture", "network", "cheap",
                                       "logger",   "write",  "battery",  "solar",   "café",
                                       "schedule", "water",  "alert",    "plant"};
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ' ';
    out += kWords[(seed * 7 + i * 13) % (sizeof kWords / sizeof *kWords)];
  }
  return out;
}

std::vector<Idea> generate(std::size_t n) {
  std::vector<Idea> ideas;
  ideas.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    Idea idea;
    idea.set_id(static_cast<std::int64_t>(i + 1));
    // The last group is i itself, which keeps uuids distinct whatever the first group hashes to. A
    // repeated uuid would turn an insert into an update and break the count check after reading.
    idea.set_uuid(fmt::format("{:08x}-1b2c-4d3e-8f40-{:012x}", i * 2654435761u % 0xffffffffu, i));
    idea.set_user_id(42);
    idea.set_content(words(i, 20 + i % 60));
    // Two ideas in three carry refinement fields, so row sizes vary; i = 0, 3, 6 go without.
    if (i % 3 != 0) {
      idea.set_refined_content(words(i + 1, 60));
      idea.set_refinement_summary(words(i + 2, 15));
      idea.set_summary_title(words(i + 3, 3));
      idea.set_action_steps(std::vector<std::string>{words(i, 6), words(i + 4, 7), words(i + 5, 5)});
      idea.set_creative_angles(std::vector<std::string>{words(i + 6, 8), words(i + 7, 8)});
      idea.set_key_questions(std::vector<std::string>{words(i + 8, 9) + "?"});
      idea.set_refinement_status("completed");
    }
    if (i % 5 == 0) idea.set_priority("high");
    if (i % 7 == 0) idea.set_due_date("2025-06-01");
    // Days stop at 28 so that every month accepts them. For i = 30 this gives
    // 2025-07-03T06:30:00Z.
    idea.set_created_at(
        fmt::format("2025-{:02}-{:02}T{:02}:{:02}:00Z", 1 + i % 12, 1 + i % 28, i % 24, i % 60));
    idea.set_updated_at(idea.created_at());
    if (i % 4 == 0) idea.set_completed_at("2025-07-01T00:00:00Z");
    ideas.push_back(std::move(idea));
  }
  return ideas;
}

// Doubling a single quote is SQL's own escape: it's becomes 'it''s'. The double quotes of JSON
// need none.
std::string sql_quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Runs `sqlite3 db [sql] < input > /dev/null`; returns the wall time in
// ms, or a negative value on failure.
double run_shell(const fs::path& db, const fs::path& input, const char* sql = nullptr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string dbs = db.string();
  std::string query = sql != nullptr ? sql : "";
  // Without sql the third entry is already the terminating null, so the shell takes its statements
  // from standard input.
  char* argv[] = {const_cast<char*>("sqlite3"), dbs.data(), sql != nullptr ? query.data() : nullptr, nullptr};
  // The clock starts before the spawn, so the shell's start-up and exit count in its time.
  const auto start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // Death by a signal counts as failure too, as does a non-zero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

template <class F>
double time_ms(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Series {
  std::vector<double> ms;
  // Sorts a copy, so ms keeps its round order. With an even count this is the upper middle value:
  // of 4 rounds, the third smallest. Needs at least one entry, which main ensures by rejecting
  // rounds below 1.
  double median() const {
    auto v = ms;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  double best() const { return *std::min_element(ms.begin(), ms.end()); }
};

[[noreturn]] void fail(const std::string& what) {
  fmt::print(stderr, "cache_bench: {}\n", what);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  // Text that is not a number parses as 0 and so ends up here as well.
  if (n == 0 || rounds <= 0) fail("usage: cache_bench [N] [ROUNDS]");

  std::string tmpl = (fs::temp_directory_path() / "tarrydex-cache-bench-XXXXXX").string();
  // mkdtemp replaces the X's inside tmpl, so root can only be taken from it afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) fail("cannot make a temporary directory");
  const fs::path root = tmpl;

  const auto ideas = generate(n);
  std::size_t bytes = 0;
  const fs::path rows_sql = root / "rows.sql";
  {
    // The enclosing block closes the stream, which flushes the script before any shell reads it.
    std::ofstream sql(rows_sql);
    sql << "BEGIN;\n";
    for (const auto& idea : ideas) {
      const std::string json = api::to_json_compact(idea);
      // Counts the JSON alone, without the SQL around it.
      bytes += json.size();
      sql << "INSERT INTO ideas (uuid, data, fetched_at) VALUES (" << sql_quote(idea.uuid()) << ", "
          << sql_quote(json) << ", datetime('now')) ON CONFLICT(uuid) DO UPDATE SET data = excluded.data, "
          << "fetched_at = datetime('now');\n";
    }
    sql << "COMMIT;\n";
  }

  Series upsert, shell, update, read, shell_read;
  for (int round = 0; round < rounds; ++round) {
    // A new directory per round gives the first upsert an empty cache each time.
    const fs::path home = root / fmt::format("round-{}", round);
    ::setenv("XDG_CACHE_HOME", home.c_str(), 1);
    auto cache = cache::Cache::open();
    if (!cache) fail(cache.error().report());

    upsert.ms.push_back(time_ms([&] {
      if (auto st = cache->upsert_ideas(ideas); !st) fail(st.error().report());
    }));
    update.ms.push_back(time_ms([&] {
      if (auto st = cache->upsert_ideas(ideas); !st) fail(st.error().report());
    }));
    std::size_t got = 0;
    // The result is destroyed inside the lambda, so freeing the ideas is part of the read time.
    read.ms.push_back(time_ms([&] {
      auto all = cache->get_all_ideas();
      if (!all) fail(all.error().report());
      got = all->size();
    }));
    if (got != n) fail(fmt::format("read {} ideas, wrote {}", got, n));

    // The shell writes into a second file that already has the same tables.
    ::setenv("XDG_CACHE_HOME", (home / "shell").c_str(), 1);
    // The temporary Cache is gone when the condition has been evaluated, before the shell opens
    // the same file.
    if (!cache::Cache::open()) fail("cannot prepare the shell's database");
    const double ms = run_shell(home / "shell" / "tarrydex-cli" / "cache.db", rows_sql);
    if (ms < 0) fail("the sqlite3 shell failed");
    shell.ms.push_back(ms);

    // Reads the database that upsert_ideas filled, not the shell's own. The query comes as an
    // argument, so standard input is empty.
    const double read_ms =
        run_shell(home / "tarrydex-cli" / "cache.db", "/dev/null",
                  "SELECT data FROM ideas ORDER BY json_extract(data, '$.createdAt') DESC");
    if (read_ms < 0) fail("the sqlite3 shell failed to read");
    shell_read.ms.push_back(read_ms);
  }

  fmt::print("{} ideas, {:.1f} MB of JSON, {} rounds (median / best, ms)\n", n,
             static_cast<double>(bytes) / 1e6, rounds);
  fmt::print("  {:<44} {:>9.1f} {:>9.1f}\n", "upsert_ideas, new rows", upsert.median(), upsert.best());
  fmt::print("  {:<44} {:>9.1f} {:>9.1f}\n", "sqlite3 shell, same rows, one transaction", shell.median(),
             shell.best());
  fmt::print("  {:<44} {:>9.1f} {:>9.1f}\n", "upsert_ideas, every row an update", update.median(),
             update.best());
  fmt::print("  {:<44} {:>9.1f} {:>9.1f}\n", "get_all_ideas", read.median(), read.best());
  fmt::print("  {:<44} {:>9.1f} {:>9.1f}\n", "sqlite3 shell, same SELECT to /dev/null", shell_read.median(),
             shell_read.best());
  // Above 1 the cache is slower than the shell: 2.00 means twice its time.
  fmt::print("  upsert / shell insert (medians): {:.2f}; get_all_ideas / shell select: {:.2f}\n",
             upsert.median() / shell.median(), read.median() / shell_read.median());

  // With an error_code, a failed removal does not throw, and the figures already printed still end
  // in exit code 0.
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
