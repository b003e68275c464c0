// The proxy variables against a logging proxy on the loopback address: a
// request to this machine never reaches the proxy (it would read the token
// and the password in the clear, and could answer for "localhost"), while
// one to another host still goes through it, as a CONNECT only for https.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/curl_transport.hpp"
#include "net/url.hpp"
#include "support/scoped_env.hpp"
#include "support/scripted_server.hpp"

namespace tarrydex {
namespace {

// Accepts connections on 127.0.0.1, keeps every byte that arrives, and
// answers each connection with a 502 once it has read a request head (or
// nothing, for the binary SOCKS greeting, which it just records).
class LoggingProxy {
 public:
  LoggingProxy() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below, so proxies in
    // parallel test runs don't collide.
    addr.sin_port = 0;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0)
      throw std::runtime_error("proxy: cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last: the socket already listens, so a client may connect as soon as the constructor
    // returns, and the members serve() uses are all initialized.
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the flag ends the loop, the join waits for it, and only then is the
  // descriptor closed, so the thread never polls a closed or reused one.
  ~LoggingProxy() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  // Returns a copy made under the lock, since the serving thread may append at the same time.
  std::string seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms timeout lets an idle loop notice stop_; a blocking accept would leave the
      // destructor waiting in join.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string head;
      // Reads until the blank line that ends a request head. Each of the 20 rounds waits at most
      // 50 ms, so a peer that never sends one, such as a SOCKS client, holds the thread for about
      // a second.
      for (int rounds = 0; rounds < 20 && head.find("\r\n\r\n") == std::string::npos; ++rounds) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 50) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
        // Bytes are recorded as they arrive, before the answer is written, so a client that has
        // received the 502 finds its whole request head in seen().
        std::lock_guard lock(mutex_);
        seen_.append(buf, static_cast<std::size_t>(n));
      }
      static constexpr char kAnswer[] =
          "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      // Only a complete head gets the answer; other connections are just closed. The size less one
      // leaves out the terminating NUL.
      if (head.find("\r\n\r\n") != std::string::npos) (void)!::write(c, kAnswer, sizeof kAnswer - 1);
      ::close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::string seen_;
};

// Both spellings of each variable, cleared before the cases run: an inherited no_proxy could keep
// requests off the proxy and let the loopback cases pass for the wrong reason.
constexpr const char* kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

TEST(Proxy, LoopbackHostsAreKnownAsLibcurlParsesThem) {
  struct Case {
    const char* url;
    bool loopback;
  };
  const Case cases[] = {
      {"http://localhost:8080/api", true},
      {"http://LOCALHOST/api", true},
      {"http://localhost./api", true},
      {"http://ideas.localhost:9/api", true},
      {"https://localhost/api", true},
      {"http://127.0.0.1:8080/api", true},
      {"http://127.1/api", true},
      {"http://127.255.3.4/api", true},
      {"http://[::1]:8080/api", true},
      {"http://[::ffff:127.0.0.1]/api", true},
      {"http://user@localhost/api", true},
      {"http://localhost.evil.test/api", false},
      {"http://localhost@evil.test/api", false},
      {"http://128.0.0.1/api", false},
      {"http://[::2]/api", false},
      {"https://tarrydex.app/api", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(net::url::is_loopback(c.url), c.loopback) << c.url;
}

TEST(Proxy, RequestsToThisMachineNeverReachAProxyAndOthersStillDo) {
  for (const char* v : kProxyVariables) ::unsetenv(v);
  testing::ScriptedServer service([](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"data":[]})", "application/json");
  });
  const std::string port = std::to_string(service.port());

  struct Case {
    const char* variable;
    const char* scheme;  // of the proxy URL
    std::string url;
    // False drops only the check of the response; the proxy must stay unused in every case.
    bool reaches_service;
  };
  const std::vector<Case> cases = {
      {"http_proxy", "http", "http://127.0.0.1:" + port + "/ideas", true},
      {"http_proxy", "http", "http://localhost:" + port + "/ideas", true},
      {"HTTP_PROXY", "http", "http://localhost:" + port + "/login", true},
      {"ALL_PROXY", "http", "http://127.0.0.1:" + port + "/ideas", true},
      {"all_proxy", "socks5", "http://localhost:" + port + "/ideas", true},
      {"ALL_PROXY", "socks5h", "http://127.0.0.1:" + port + "/releases/latest", true},
      {"https_proxy", "http", "https://localhost:" + port + "/ideas",
       false},  // not TLS there: fails, unproxied
  };
  for (const auto& c : cases) {
    // A new proxy for each case, so seen() starts empty and a leak is reported against the
    // variable and URL that caused it.
    LoggingProxy proxy;
    testing::ScopedEnv env(c.variable,
                           std::string(c.scheme) + "://127.0.0.1:" + std::to_string(proxy.port()));
    // Created after the variable is set, so the setting is in place whether it is read on creation
    // or on sending.
    auto transport = net::CurlTransport::create();
    ASSERT_TRUE(transport);
    net::Request request{"GET", c.url, {{"Authorization", "Bearer secret-token"}}, std::nullopt, {}, false};
    net::Policy policy;
    policy.total_timeout = std::chrono::seconds(5);
    auto response = transport->send(request, policy);
    EXPECT_EQ(proxy.seen(), "") << c.variable << " " << c.url;
    if (c.reaches_service) {
      ASSERT_TRUE(response) << c.url << ": " << response.error().message();
      EXPECT_EQ(response->status, 200) << c.url;
    }
  }

  // Another host still goes through the proxy: over https only as CONNECT,
  // so the proxy never sees the request itself.
  for (const char* variable : {"https_proxy", "HTTPS_PROXY", "ALL_PROXY"}) {
    LoggingProxy proxy;
    testing::ScopedEnv env(variable, "http://127.0.0.1:" + std::to_string(proxy.port()));
    auto transport = net::CurlTransport::create();
    ASSERT_TRUE(transport);
    net::Request request{"GET",
                         "https://ideas.example.test/api/ideas",
                         {{"Authorization", "Bearer secret-token"}},
                         std::nullopt,
                         {},
                         false};
    net::Policy policy;
    policy.total_timeout = std::chrono::seconds(5);
    // The proxy answers the CONNECT with a 502, so no tunnel opens and the request must fail.
    EXPECT_FALSE(transport->send(request, policy));
    const std::string seen = proxy.seen();
    // rfind with position 0 tests for a prefix: the CONNECT line must be the first thing the proxy
    // receives. Port 443 comes from the https scheme, as the URL names none.
    EXPECT_EQ(seen.rfind("CONNECT ideas.example.test:443 HTTP/1.1\r\n", 0), 0u) << variable << ": " << seen;
    // The Authorization header belongs inside the tunnel, so it must not show up among the headers
    // of the CONNECT itself.
    EXPECT_EQ(seen.find("secret-token"), std::string::npos) << variable;
  }
}

}  // namespace
}  // namespace tarrydex
