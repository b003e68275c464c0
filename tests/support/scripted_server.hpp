// An in-process HTTP(S) server on 127.0.0.1 and an ephemeral port, answering
// every request with a handler the test supplies and recording what arrived
// byte for byte (raw target, headers as sent, body).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
struct Response;
class Server;
}  // namespace httplib

namespace tarrydex::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query exactly as received
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the first header of that name (any case), if any.
  const std::string* header(const std::string& name) const;
};

class ScriptedServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Plain HTTP.
  explicit ScriptedServer(Handler handler);
  // HTTPS with the given PEM certificate and key files.
  ScriptedServer(Handler handler, const std::string& cert_file, const std::string& key_file);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" (or https), without a trailing slash.
  std::string origin() const;
  std::vector<RecordedRequest> requests() const;

 private:
  void start(Handler handler);

  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace tarrydex::testing
