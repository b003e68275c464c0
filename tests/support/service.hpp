// Starts the local reference service (tarrydex-service) for a test: its own
// process on an ephemeral loopback port, stopped by pid when the object goes
// away. With test control on, tests can script answers, switch throttling,
// and read back every request the service received.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarrydex::testing {

struct ServiceOptions {
  std::string seed;                     // default: tests/fixtures/service_seed.json
  std::optional<std::string> db;        // default: in memory
  std::optional<std::string> releases;  // folder served at /api/cli/...
  bool test_control = true;

  static ServiceOptions seeded(std::string seed_file) {
    ServiceOptions o;
    o.seed = std::move(seed_file);
    return o;
  }
};

// One scripted answer: requests with this method (empty: any) and path (as
// decoded, without the query) get exactly this answer instead of the real one.
struct ServiceOverride {
  std::string method = "GET";
  std::string path;
  int status = 500;
  std::string body;
  std::string content_type = "text/plain";
  std::map<std::string, std::string> headers;
  int delay_ms = 0;
  int times = 1;          // -1: until reset
  bool truncate = false;  // announce a longer body than is sent, then drop the connection
};

// A request as the service received it; header names are lower-cased.
struct ServiceRequest {
  std::string method;
  std::string path;    // decoded path
  std::string target;  // raw path and query as sent
  std::string query;   // raw query (after "?"), not decoded
  std::map<std::string, std::string> headers;
  std::string body;
};

class ReferenceService {
 public:
  explicit ReferenceService(ServiceOptions options = {});
  ~ReferenceService();
  ReferenceService(const ReferenceService&) = delete;
  ReferenceService& operator=(const ReferenceService&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // "http://localhost:PORT/api"
  std::string base_url() const;

  // Test control (needs test_control); each returns false if the call failed.
  bool override_next(const ServiceOverride& o);
  bool throttle(bool enabled);
  bool reset();  // clears overrides and throttling; the request log stays
  std::vector<ServiceRequest> requests();

  // Logs in through the API and returns the bearer token ("" on failure).
  std::string token_for(const std::string& email, const std::string& password);

  void stop();

  // The users of the default fixture seed.
  static constexpr const char* kEmail = "ada@tarrydex.test";
  static constexpr const char* kPassword = "correct horse";
  static constexpr const char* kReaderEmail = "reader@tarrydex.test";  // lacks ideas:complete
  static constexpr const char* kReaderPassword = "read only";
  static std::string fixture(const std::string& name);

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace tarrydex::testing
