// tarrydex-service: a local stand-in for the hosted idea service, for demos
// and whole-process tests.
//
//   tarrydex-service --port N [--host 127.0.0.1] --seed FILE [--db PATH]
//                    [--releases DIR] [--test-control]
// The seed is loaded into an empty database only; an existing --db file
// keeps its users, tokens and ideas.
//   tarrydex-service --generate N --email E --password P > seed.json
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "routes.hpp"
#include "seed.hpp"
#include "store.hpp"

namespace {

constexpr const char* kUsage =
    "usage: tarrydex-service --port N [--host 127.0.0.1] --seed FILE [--db PATH] [--releases DIR] "
    "[--test-control]\n"
    "       tarrydex-service --generate N --email E --password P\n";

struct Args {
  std::optional<long> port;
  std::string host = "127.0.0.1";
  std::optional<std::string> seed;
  std::string db = ":memory:";
  std::optional<std::string> releases;
  bool test_control = false;
  std::optional<long long> generate;
  std::string email;
  std::string password;
};

bool parse_number(const char* s, long long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtoll(s, &end, 10);
  return errno == 0 && end != s && *end == '\0' && out >= 0;
}

std::optional<Args> parse_args(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    long long n = 0;
    if (arg == "--test-control") {
      a.test_control = true;
      continue;
    }
    const char* v = value();
    if (!v) return std::nullopt;
    if (arg == "--port" && parse_number(v, n) && n <= 65535)
      a.port = static_cast<long>(n);
    else if (arg == "--host")
      a.host = v;
    else if (arg == "--seed")
      a.seed = v;
    else if (arg == "--db")
      a.db = v;
    else if (arg == "--releases")
      a.releases = v;
    else if (arg == "--generate" && parse_number(v, n))
      a.generate = n;
    else if (arg == "--email")
      a.email = v;
    else if (arg == "--password")
      a.password = v;
    else
      return std::nullopt;
  }
  if (a.generate) return a.email.empty() || a.password.empty() ? std::nullopt : std::optional<Args>(a);
  if (!a.port || !a.seed) return std::nullopt;
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarrydex::service;
  auto args = parse_args(argc, argv);
  if (!args) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (args->generate) {
    std::fputs(generate_seed(*args->generate, args->email, args->password).c_str(), stdout);
    return 0;
  }

  // Signals are taken by one waiting thread, so every worker thread the
  // server starts inherits the blocked mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto store = Store::open(args->db);
  if (!store.ok()) {
    std::fprintf(stderr, "tarrydex-service: %s\n", store.error().message().c_str());
    return 1;
  }
  // A database that already holds users keeps its state; seeding it again
  // would undo what happened since.
  if (auto seeded = store->empty() ? load_seed(*args->seed, *store) : tarrydex::Status{}; !seeded.ok()) {
    std::fputs(("tarrydex-service: " + seeded.error().report()).c_str(), stderr);
    return 1;
  }

  httplib::Server server;
  Routes routes(server, *store, Options{args->releases, args->test_control});
  const int port = *args->port == 0 ? server.bind_to_any_port(args->host)
                                    : (server.bind_to_port(args->host, static_cast<int>(*args->port))
                                           ? static_cast<int>(*args->port)
                                           : -1);
  if (port <= 0) {
    std::fprintf(stderr, "tarrydex-service: cannot listen on %s:%ld\n", args->host.c_str(), *args->port);
    return 1;
  }
  std::printf("listening on http://%s:%d\n", args->host.c_str(), port);
  std::fflush(stdout);

  std::atomic<bool> finished{false};
  std::thread waiter([&server, &stop_signals, &finished] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    // stop() only acts once the accept loop runs, so repeat until it ends.
    while (!finished) {
      server.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  server.listen_after_bind();
  finished = true;
  kill(getpid(), SIGTERM);  // wakes the waiter if listening ended on its own
  waiter.join();
  return 0;
}
