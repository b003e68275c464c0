#include "update/release_server.hpp"

#include <utility>

namespace tarrydex::update {

net::Policy release_policy(const Limits& limits, const std::string& url) {
  net::Policy policy;
  policy.connect_timeout = limits.connect;
  policy.stall_timeout = limits.stall;
  policy.total_timeout = std::chrono::milliseconds(0);
  policy.follow_redirects = true;
  policy.max_redirects = 10;
  policy.https_only = url.rfind("https://", 0) == 0;
  return policy;
}

Result<net::Response> get_release_url(const ReleaseServer& server, const std::string& url,
                                      net::Policy::Progress on_progress) {
  net::Request request;
  request.method = "GET";
  request.url = url;
  request.headers = {{"User-Agent", "tarrydex"}};
  net::Policy policy = release_policy(server.limits, url);
  policy.on_progress = std::move(on_progress);
  return server.transport.send(request, policy);
}

}  // namespace tarrydex::update
