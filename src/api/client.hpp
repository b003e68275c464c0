// ApiClient: the service's idea and account endpoints over one HTTP client,
// with failures typed as ApiError kinds (see core/error.hpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/models.hpp"
#include "core/result.hpp"
#include "net/transport.hpp"

namespace tarrydex::api {

// The displayed message of an ApiError kind; `detail` fills the
// ValidationError, NetworkError and ServerError forms.
std::string api_error_message(ApiErrorKind kind, const std::string& detail = {});
// An Error of that kind with its displayed message.
Error api_error(ApiErrorKind kind, const std::string& detail = {});

// How long a call may take and how much it may read. The defaults are the
// program's; tests make them small.
struct ApiLimits {
  std::chrono::milliseconds connect = std::chrono::seconds(10);
  // From sending until the body has been read.
  std::chrono::milliseconds total = std::chrono::seconds(30);
  // Ten times the largest real list of ideas. A 200 whose body passes it
  // fails with the operation's parse message, like any unreadable body.
  std::uint64_t body_bytes = std::uint64_t{256} << 20;
};

class ApiClient {
 public:
  // Creating a client sends nothing. Every call goes through `transport`,
  // which must outlive the client. Fails when the token holds a CR, LF or
  // NUL byte: it could never be sent as a header, and a caller must not take
  // that for an unreachable service.
  static Result<ApiClient> create(std::string base_url, std::optional<std::string> token,
                                  net::Transport& transport, const ApiLimits& limits = {});

  ApiClient(ApiClient&&) noexcept;
  ApiClient& operator=(ApiClient&&) noexcept;
  ~ApiClient();

  Result<std::vector<Idea>> list_ideas();
  Result<std::vector<Idea>> search_ideas(const std::string& query);
  // The same two answers handed over one idea at a time, for a caller that
  // keeps only some; on an error the ideas already handed over are to be
  // dropped.
  using Each = std::function<void(Idea&&)>;
  Status list_ideas(const Each& each);
  Status search_ideas(const std::string& query, const Each& each);
  Result<Idea> show_idea(const std::string& id);
  Result<Idea> toggle_complete(const std::string& id);
  Result<LoginResponse> login(const std::string& email, const std::string& password);
  // Tells the service to end the token; every outcome but a missing token
  // counts as success.
  Status logout();

  // The four idea calls in two halves, for a caller that sends the request
  // itself: the application's loop starts it on the transport and goes on
  // (net::Transport::start), and decodes the answer when it comes. The
  // calls above are the same halves, sent and awaited in between.
  enum class Call : std::uint8_t { List, Search, Show, Toggle };
  // The request of a call; `arg` is the query (Search) or the idea's id
  // (Show, Toggle). Fails, as the call would, without a token.
  Result<net::Request> request_for(Call call, const std::string& arg) const;
  // What to send it by.
  const net::Policy& policy() const;
  // What the call returns, given what the transport brought for its
  // request: the ideas of List and Search (whole, or one at a time), the
  // idea of Show and Toggle.
  Result<std::vector<Idea>> ideas_from(Call call, Result<net::Response> answer);
  Status each_idea_from(Call call, Result<net::Response> answer, const Each& each);
  Result<Idea> idea_from(Call call, Result<net::Response> answer);

  const std::string& base_url() const;
  bool has_token() const;
  // The token the calls send, if any.
  const std::optional<std::string>& token() const;

 private:
  struct Impl;
  explicit ApiClient(std::unique_ptr<Impl> impl);
  template <class Decode>
  auto call(Call call, const std::string& arg, Decode&& decode_answer);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarrydex::api
