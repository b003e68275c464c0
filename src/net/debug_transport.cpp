/*
 * Wraps another transport and gives the sink one line for each request that ends. A blocking send
 * is timed around the inner call, while a started transfer is noted under the id the inner
 * transport gave it until advance() hands it back. Both paths format their line in describe(), and
 * the results themselves reach the caller unchanged.
 */
#include "net/debug_transport.hpp"

#include <fmt/format.h>

#include "core/text.hpp"

namespace tarrydex::net {
namespace {

std::string describe(std::string_view method, std::string_view url, const Result<Response>& response,
                     std::chrono::steady_clock::duration took) {
  // Cut down to whole milliseconds: 38.9 ms is written as 38.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  // The URL is the user's own configuration and typed text: shown harmless.
  const std::string where = fmt::format("{} {}", method, text::neutralize_controls(url));
  if (!response) {
    return fmt::format("debug: {} → failed ({}), {} ms\n", where,
                       text::neutralize_controls(response.error().message()), ms);
  }
  // A body that broke off still has a status and a size, so the reason is added to the normal
  // line: "200 OK, 512 bytes (body: why), 38 ms".
  const std::string broken =
      response->body_error ? fmt::format(" (body: {})", text::neutralize_controls(*response->body_error))
                           : "";
  return fmt::format("debug: {} → {}, {} bytes{}, {} ms\n", where, status_text(response->status),
                     response->body.size(), broken, ms);
}

}  // namespace

std::string DebugTransport::line(const Request& request, const Result<Response>& response,
                                 std::chrono::steady_clock::duration took) {
  return describe(request.method, request.url, response, took);
}

Result<Response> DebugTransport::send(const Request& request, const Policy& policy) {
  const auto at = std::chrono::steady_clock::now();
  Result<Response> response = inner_.send(request, policy);
  sink_(line(request, response, std::chrono::steady_clock::now() - at));
  return response;
}

TransferId DebugTransport::start(const Request& request, const Policy& policy) {
  const TransferId id = inner_.start(request, policy);
  // Method and URL are copied because advance() gets back only an id and a result.
  started_[id] = {request.method, request.url, std::chrono::steady_clock::now()};
  return id;
}

std::vector<Finished> DebugTransport::advance(std::span<const pollfd> polled) {
  std::vector<Finished> done = inner_.advance(polled);
  for (const Finished& f : done) {
    const auto it = started_.find(f.id);
    // An id with no note gets no line, yet stays in what the caller receives.
    if (it == started_.end()) continue;
    sink_(describe(it->second.method, it->second.url, f.response,
                   std::chrono::steady_clock::now() - it->second.at));
    started_.erase(it);
  }
  return done;
}

}  // namespace tarrydex::net
