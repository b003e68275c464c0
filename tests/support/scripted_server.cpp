/*
 * Runs an httplib server on a background thread and stores a copy of each routed request before
 * the test's handler answers it. Both constructors pick the server type and then share start(),
 * which registers the routes, binds, launches the thread and waits until the server runs. Requests
 * arrive on server threads while the test reads them from its own, so mutex_ guards requests_.
 */
#include "support/scripted_server.hpp"

#include <httplib.h>
#include <strings.h>

#include <chrono>
#include <stdexcept>

namespace tarrydex::testing {

// The pointer refers into this record's headers, so the record must outlive it; null means no such
// header.
const std::string* RecordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return &v;
  }
  return nullptr;
}

ScriptedServer::ScriptedServer(Handler handler) : server_(std::make_unique<httplib::Server>()) {
  start(std::move(handler));
}

ScriptedServer::ScriptedServer(Handler handler, const std::string& cert_file, const std::string& key_file)
    : server_(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str())), tls_(true) {
  if (!server_->is_valid()) throw std::runtime_error("TLS server could not load its certificate");
  start(std::move(handler));
}

void ScriptedServer::start(Handler handler) {
  // The handler is captured by value because the routes outlive this call.
  auto route = [this, handler](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r{req.method, req.target, {}, req.body};
    for (const auto& [k, v] : req.headers) {
      // The library adds the peer addresses as pseudo-headers.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      r.headers.emplace_back(k, v);
    }
    {
      // The lock ends before the handler runs, so a slow handler does not hold up requests().
      // Recording first means a client that has its answer also finds its request in the list.
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(std::move(r));
    }
    handler(req, res);
  };
  server_->Get(".*", route);
  server_->Post(".*", route);
  server_->Put(".*", route);
  server_->Delete(".*", route);
  // Binding on the calling thread makes the port known before the constructor returns and lets a
  // failure throw there.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("could not bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only acts on a running server, so do not return before it runs.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScriptedServer::~ScriptedServer() {
  // stop() makes the listening call return; joining first would wait forever.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string ScriptedServer::origin() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> ScriptedServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

}  // namespace tarrydex::testing
