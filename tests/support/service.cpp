/*
 * Runs the reference service as a child process and talks to it over HTTP. The constructor forks
 * and then waits for the child's first output line, which carries the port, so a fully constructed
 * object has a service that announced itself. The control calls go to routes under /__test__,
 * while token_for() uses the ordinary login route. The destructor and a failed start both end the
 * child through stop(), which clears pid_ so that a repeated call does nothing.
 */
#include "support/service.hpp"

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <simdjson.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "api/json_escape.hpp"

namespace tarrydex::testing {
namespace {

// Reads the service's first output line, waiting at most `timeout`.
std::string read_first_line(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (line.find('\n') == std::string::npos) {
    // The time left is worked out anew each round, so output that trickles in cannot stretch the
    // total wait beyond the timeout.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  // If no newline arrived, find() gives npos and substr() returns all that was read, which the
  // constructor then quotes in its error.
  return line.substr(0, line.find('\n'));
}

}  // namespace

std::string ReferenceService::fixture(const std::string& name) {
  return std::string(TARRYDEX_SERVICE_FIXTURES) + "/" + name;
}

ReferenceService::ReferenceService(ServiceOptions options) {
  if (options.seed.empty()) options.seed = fixture("service_seed.json");
  // Port 0 lets the system choose a free port; the service reports the real one in its first line.
  std::vector<std::string> args = {TARRYDEX_SERVICE_BIN, "--port", "0", "--seed", options.seed};
  if (options.db) args.insert(args.end(), {"--db", *options.db});
  if (options.releases) args.insert(args.end(), {"--releases", *options.releases});
  if (options.test_control) args.emplace_back("--test-control");

  // The pointers refer into the strings in args, so args must not change from here until the exec.
  std::vector<char*> argv;  // built before fork: the child only execs
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  // Close-on-exec shuts both pipe ends in the service. The copy that dup2 makes on standard output
  // does not inherit the flag and stays open.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent's write end is closed by now, so a child that dies early shows up as end of file at
  // once instead of using up the 20 seconds.
  const std::string line = read_first_line(out[0], std::chrono::seconds(20));
  ::close(out[0]);  // the service writes nothing else to standard output
  const std::string prefix = "listening on http://127.0.0.1:";
  if (line.rfind(prefix, 0) != 0) {
    // A constructor that throws gets no destructor call, so the child has to be ended here.
    stop();
    throw std::runtime_error("reference service did not start: \"" + line + "\"");
  }
  // What follows the prefix is the port: a line ending in ":41234" gives 41234.
  port_ = std::stoi(line.substr(prefix.size()));
}

ReferenceService::~ReferenceService() { stop(); }

void ReferenceService::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // Allows up to 500 waits of 10 ms, about 5 seconds, for a clean exit before SIGKILL. waitpid
  // returns 0 while the child still runs and its pid once it has been reaped.
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string ReferenceService::base_url() const {
  return "http://localhost:" + std::to_string(port_) + "/api";
}

// Sends the override as one JSON object. Strings go through json::quoted so that quotes or line
// feeds in a scripted body keep the JSON valid.
bool ReferenceService::override_next(const ServiceOverride& o) {
  std::string body = "{\"method\":" + json::quoted(o.method) + ",\"path\":" + json::quoted(o.path) +
                     ",\"status\":" + std::to_string(o.status) + ",\"body\":" + json::quoted(o.body) +
                     ",\"content_type\":" + json::quoted(o.content_type) +
                     ",\"delay_ms\":" + std::to_string(o.delay_ms) + ",\"times\":" + std::to_string(o.times) +
                     ",\"truncate\":" + (o.truncate ? "true" : "false") + ",\"headers\":{";
  bool first = true;
  for (const auto& [k, v] : o.headers) {
    // The comma precedes every header except the first, so an empty map gives an empty object.
    body += (first ? "" : ",") + json::quoted(k) + ":" + json::quoted(v);
    first = false;
  }
  body += "}}";
  httplib::Client c("127.0.0.1", port_);
  auto r = c.Post("/__test__/override", body, "application/json");
  // The result is false when no response arrived, so it is tested before the status is read.
  return r && r->status == 200;
}

bool ReferenceService::throttle(bool enabled) {
  httplib::Client c("127.0.0.1", port_);
  auto r = c.Post("/__test__/throttle", enabled ? R"({"enabled":true})" : R"({"enabled":false})",
                  "application/json");
  return r && r->status == 200;
}

bool ReferenceService::reset() {
  httplib::Client c("127.0.0.1", port_);
  auto r = c.Post("/__test__/reset", "", "application/json");
  return r && r->status == 200;
}

// Returns an empty list when the call or the parsing fails, the same as for an empty log.
std::vector<ServiceRequest> ReferenceService::requests() {
  httplib::Client c("127.0.0.1", port_);
  auto r = c.Get("/__test__/requests");
  std::vector<ServiceRequest> out;
  if (!r || r->status != 200) return out;
  simdjson::dom::parser parser;
  simdjson::dom::array list;
  if (parser.parse(r->body).get_array().get(list)) return out;
  for (auto item : list) {
    ServiceRequest q;
    std::string_view sv;
    // get() returns an error code, so the negated test means success; a field that is absent or
    // not a string stays empty. The views point into the parser's memory and are copied into q.
    if (!item["method"].get_string().get(sv)) q.method = sv;
    if (!item["path"].get_string().get(sv)) q.path = sv;
    if (!item["target"].get_string().get(sv)) q.target = sv;
    if (!item["query"].get_string().get(sv)) q.query = sv;
    if (!item["body"].get_string().get(sv)) q.body = sv;
    simdjson::dom::object headers;
    if (!item["headers"].get_object().get(headers)) {
      for (auto h : headers) {
        if (!h.value.get_string().get(sv)) q.headers[std::string(h.key)] = std::string(sv);
      }
    }
    out.push_back(std::move(q));
  }
  return out;
}

std::string ReferenceService::token_for(const std::string& email, const std::string& password) {
  httplib::Client c("127.0.0.1", port_);
  const std::string body = "{\"client_type\":\"cli\",\"email\":" + json::quoted(email) +
                           ",\"password\":" + json::quoted(password) + "}";
  auto r = c.Post("/api/login", body, "application/json");
  if (!r || r->status != 200) return "";
  simdjson::dom::parser parser;
  std::string_view token;
  // An error from the parse or the key lookup is carried along the chain, so this one check covers
  // malformed JSON, a missing token and a token of another type.
  if (parser.parse(r->body)["token"].get_string().get(token)) return "";
  // The view would dangle once the parser is destroyed, so the token is copied out.
  return std::string(token);
}

}  // namespace tarrydex::testing
