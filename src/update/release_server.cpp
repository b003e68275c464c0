#include "update/release_server.hpp"

#include <algorithm>
#include <utility>

namespace tarrydex::update {

namespace {

// What both requests share: the connect and stall limits, and redirects.
net::Policy release_policy(const Limits& limits, const std::string& url) {
  net::Policy policy;
  policy.connect_timeout = limits.connect;
  policy.stall_timeout = limits.stall;
  policy.min_bytes_per_second = limits.min_rate;
  policy.total_timeout = std::chrono::milliseconds(0);
  policy.follow_redirects = true;
  policy.max_redirects = 10;
  policy.https_only = url.rfind("https://", 0) == 0;
  return policy;
}

Result<net::Response> get(const ReleaseServer& server, const std::string& url, const net::Policy& policy) {
  net::Request request;
  request.method = "GET";
  request.url = url;
  request.headers = {{"User-Agent", "tarrydex"}};
  return server.transport.send(request, policy);
}

}  // namespace

Result<net::Response> get_release_record(const ReleaseServer& server, const std::string& url) {
  net::Policy policy = release_policy(server.limits, url);
  policy.total_timeout = server.limits.record_total;
  policy.body_cap = server.limits.record_bytes;
  return get(server, url, policy);
}

Result<net::Response> get_release_archive(const ReleaseServer& server, const std::string& url,
                                          std::uint64_t size_bytes, net::Policy::Progress on_progress) {
  net::Policy policy = release_policy(server.limits, url);
  // Twice the announced size leaves room for a record that is a little off,
  // and none for an answer that never ends; never less than the record's own
  // cap, so that a refusal's explanation still arrives whole.
  const Limits& l = server.limits;
  policy.body_cap = l.archive_bytes;
  if (size_bytes > 0 && size_bytes <= l.archive_bytes / 2)
    policy.body_cap = std::max(2 * size_bytes, std::min(l.record_bytes, l.archive_bytes));
  policy.on_progress = std::move(on_progress);
  return get(server, url, policy);
}

}  // namespace tarrydex::update
