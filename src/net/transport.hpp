// The one HTTP layer of the program. A caller describes a request and the
// policy it goes by (time-outs, redirects, which schemes, a way to abandon
// it); a transport sends it and hands back the status and body, or the
// one-line reason no response arrived. The API client and the updater both
// speak through it; tests give them a fake one.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace tarrydex::net {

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
  // Received into a buffer with kBodyPadding spare bytes of capacity when
  // its length was announced, so that a reader can parse it where it lies.
  std::string body;
  // Set when the status line arrived but reading the body failed.
  std::optional<std::string> body_error;
};

// Spare capacity left after a body of announced length.
inline constexpr std::size_t kBodyPadding = 64;

// The most any call reads unless it says otherwise: ten times the largest
// real answer, and far below what would exhaust a machine's memory.
inline constexpr std::uint64_t kDefaultBodyCap = std::uint64_t{256} << 20;

// The body error of an answer that is (or announces itself) larger than the
// call's cap.
std::string body_cap_error(std::uint64_t cap);

// How one call may go.
struct Policy {
  // Zero means no limit of our own (the library's defaults apply).
  std::chrono::milliseconds connect_timeout{0};
  // From sending until the body has been read.
  std::chrono::milliseconds total_timeout{0};
  // A transfer during which no byte arrives for this long is abandoned, and
  // so is one that averages fewer than `min_bytes_per_second` over that long.
  std::chrono::seconds stall_timeout{0};
  long min_bytes_per_second = 1;
  // The most body bytes this call accepts. A body that passes it (or whose
  // Content-Length announces more) is not read any further: the response
  // keeps its status and gets body_cap_error() as its body error.
  std::uint64_t body_cap = kDefaultBodyCap;
  // Redirects are followed only when asked, and never from https to plain
  // http, whatever the caller asked.
  bool follow_redirects = false;
  long max_redirects = 10;
  // Refuse any URL that is not https.
  bool https_only = false;
  // Called with the body bytes received so far, as they arrive, and the
  // length the response announced (Content-Length), if it did.
  using Progress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> announced)>;
  Progress on_progress;
};

// A transfer started without waiting for it (Transport::start).
using TransferId = std::uint64_t;

// A started transfer that has ended, with what a send() of it would return.
struct Finished {
  TransferId id = 0;
  Result<Response> response = Error("no response");
};

class Transport {
 public:
  virtual ~Transport() = default;
  // An error means no response arrived; its message is a one-line
  // description of the failure.
  virtual Result<Response> send(const Request& request, const Policy& policy) = 0;

  // Transfers that run while the caller's own loop waits, so that one
  // thread can wait for the terminal and the service at once: start()
  // returns at once; the loop adds watch()'s descriptors to its poll(2),
  // waits at most until the time watch() gives, and then calls advance()
  // with what the poll found, which moves every transfer on as far as it
  // can without waiting and hands back those that ended; cancel() gives a
  // transfer up.
  //
  // This default runs each transfer to its end inside start() (through
  // send) and hands it back at the next advance(): correct, not concurrent.
  virtual TransferId start(const Request& request, const Policy& policy);
  // Gives a transfer up: it ends, at the next advance(), with an error for
  // which is_cancelled() holds. Nothing for one that has ended already.
  virtual void cancel(TransferId id);
  // Adds what to wait for to `fds`, and lowers `timeout` (none: no limit)
  // to the longest the loop may wait before calling advance().
  virtual void watch(std::vector<pollfd>& fds, std::optional<std::chrono::milliseconds>& timeout);
  // After the loop's poll(2) over `polled` (which may hold descriptors of
  // its own too).
  virtual std::vector<Finished> advance(std::span<const pollfd> polled);
  // Whether a started transfer has yet to be handed back.
  virtual bool busy() const;

 protected:
  TransferId next_transfer_id() { return ++last_id_; }

 private:
  TransferId last_id_ = 0;
  std::vector<Finished> done_;
};

// "OK", "Not Found", ... or nullptr for a code without a standard phrase.
const char* reason_phrase(long status);
// "500 Internal Server Error", "299 <unknown status code>".
std::string status_text(long status);

}  // namespace tarrydex::net
