// A thin RAII wrapper over one libcurl easy handle with the client's fixed
// settings: time-outs, no redirects, HTTP/1.1, TLS 1.2+ against the built-in
// roots, no default headers beyond `accept: */*`.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace tarrydex::http {

struct Request {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // POST body; a POST without one sends none
  // Statuses whose body the caller will not look at: the transfer stops
  // once their headers have arrived.
  std::vector<long> skip_body_for;
  bool skip_every_body = false;
};

struct Response {
  long status = 0;
  std::string body;
  // Set when the status line arrived but reading the body failed.
  std::optional<std::string> body_error;
};

class Client {
 public:
  // Fails only when the HTTP library cannot be initialised.
  static Result<Client> create(bool https_only);

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // An error here means no response arrived; its message is the library's
  // one-line description of the failure.
  Result<Response> send(const Request& request);

 private:
  struct Impl;
  explicit Client(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// "OK", "Not Found", ... or nullptr for a code without a standard phrase.
const char* reason_phrase(long status);
// "500 Internal Server Error", "299 <unknown status code>".
std::string status_text(long status);

}  // namespace tarrydex::http
