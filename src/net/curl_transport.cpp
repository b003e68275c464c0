#include "net/curl_transport.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "core/huge_pages.hpp"
#include "core/wipe.hpp"
#include "net/ca_bundle.hpp"
#include "net/url.hpp"

namespace tarrydex::net {

namespace {

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

constexpr std::uint64_t kMaxReserve = std::uint64_t{256} << 20;

// Everything libcurl frees is wiped first: a request it has put together
// (headers, and a login's body with the password) would otherwise linger in
// freed memory.
void wiping_free(void* p) {
  if (p == nullptr) return;
  OPENSSL_cleanse(p, malloc_usable_size(p));
  std::free(p);
}
void* wiping_malloc(std::size_t n) { return std::malloc(n); }
void* wiping_calloc(std::size_t count, std::size_t n) { return std::calloc(count, n); }
char* wiping_strdup(const char* s) { return ::strdup(s); }
// A plain realloc would free the old block unwiped when it moves it.
void* wiping_realloc(void* p, std::size_t n) {
  if (p == nullptr) return std::malloc(n);
  const std::size_t old = malloc_usable_size(p);
  if (n <= old) return p;
  void* moved = std::malloc(n);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, p, old);
  wiping_free(p);
  return moved;
}

// Where one transfer's body goes, and whether we stopped it on purpose.
struct Sink {
  CURL* curl;
  const Request* request;
  const Policy* policy;
  std::string* body;
  bool decided = false;
  bool stopped = false;
  bool over_cap = false;
  std::optional<std::uint64_t> announced = std::nullopt;  // Content-Length, when sent
};

// Stops the transfer for a body larger than the call accepts, and lets go of
// what was received of it at once.
size_t refuse_oversized(Sink* sink) {
  sink->over_cap = true;
  std::string().swap(*sink->body);
  return 0;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  if (!sink->decided) {
    sink->decided = true;
    long status = 0;
    curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
    const auto& skip = sink->request->skip_body_for;
    if (sink->request->skip_every_body || std::find(skip.begin(), skip.end(), status) != skip.end()) {
      sink->stopped = true;
    }
    // A body of known length is received into one buffer of its size plus
    // the spare bytes a JSON reader needs to parse it where it lies: no
    // doubling on the way, no padded copy after. A length beyond kMaxReserve
    // is not trusted up front; such a body grows as it arrives. One that
    // announces more than the call accepts is refused before it is read.
    curl_off_t length = -1;
    if (!sink->stopped &&
        curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
      sink->announced = static_cast<std::uint64_t>(length);
      if (static_cast<std::uint64_t>(length) > sink->policy->body_cap) return refuse_oversized(sink);
      if (length > 0 && static_cast<std::uint64_t>(length) <= kMaxReserve) {
        sink->body->reserve(static_cast<std::size_t>(length) + kBodyPadding);
        advise_huge_pages(sink->body->data(), sink->body->capacity());
      }
    }
  }
  if (sink->stopped) return 0;  // ends the transfer: nobody reads this body
  // The body never holds more than the cap, so the subtraction cannot wrap.
  if (size * count > sink->policy->body_cap - sink->body->size()) return refuse_oversized(sink);
  sink->body->append(data, size * count);
  if (sink->policy->on_progress) sink->policy->on_progress(sink->body->size(), sink->announced);
  return size * count;
}

// A value holding a line end would split the header (or smuggle another),
// and a NUL would silently cut it: neither is ever put on the wire.
bool sendable_header_value(const std::string& v) {
  return v.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

bool has_header(const Request& r, std::string_view name) {
  return std::any_of(r.headers.begin(), r.headers.end(), [&](const auto& h) {
    return h.first.size() == name.size() &&
           std::equal(h.first.begin(), h.first.end(), name.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  });
}

}  // namespace

namespace {

// The settings every call shares: the built-in roots only (no certificate
// directory of the system), TLS 1.2 or newer, HTTP/1.1.
CURLcode configure_once(CURL* curl, char* errbuf) {
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(curl, opt, value);
  };
  const std::string_view roots = builtin_root_certificates();
  curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
  set(CURLOPT_ERRORBUFFER, errbuf);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_CAINFO_BLOB, &blob);
  set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  set(CURLOPT_WRITEFUNCTION, &on_body);
  return rc;
}

// What may change from one call to the next.
CURLcode apply(CURL* curl, const Policy& p, bool from_https) {
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(curl, opt, value);
  };
  set(CURLOPT_CONNECTTIMEOUT_MS, long{p.connect_timeout.count()});
  set(CURLOPT_TIMEOUT_MS, long{p.total_timeout.count()});
  // Under min_bytes_per_second (at least one byte a second) on average
  // for stall_timeout seconds.
  set(CURLOPT_LOW_SPEED_LIMIT, p.stall_timeout.count() > 0 ? std::max(1L, p.min_bytes_per_second) : 0L);
  set(CURLOPT_LOW_SPEED_TIME, long{p.stall_timeout.count()});
  const char* protocols = p.https_only ? "https" : "http,https";
  set(CURLOPT_PROTOCOLS_STR, protocols);
  set(CURLOPT_FOLLOWLOCATION, p.follow_redirects ? 1L : 0L);
  set(CURLOPT_MAXREDIRS, p.max_redirects);
  // A redirect may never leave https for plain http.
  set(CURLOPT_REDIR_PROTOCOLS_STR, from_https || p.https_only ? "https" : "http,https");
  return rc;
}

// One exchange on an easy handle: what libcurl reads and writes while it
// runs. The request and the policy must outlive it.
struct Exchange {
  // A constructor, not aggregate initialisation, so that clang builds it
  // in place too; the sink points into the exchange, which therefore
  // never moves.
  Exchange(CURL* c, const Request* r, const Policy* p, char* e) : curl(c), request(r), policy(p), errbuf(e) {}
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  CURL* curl;
  const Request* request;
  const Policy* policy;
  char* errbuf;
  Response response{};
  Sink sink{curl, request, policy, &response.body};
  Slist headers{};
};

// Puts the exchange's request on its handle.
Status prepare(Exchange& x) {
  const Request& request = *x.request;
  CURL* c = x.curl;
  for (const auto& [name, value] : request.headers) {
    if (!sendable_header_value(value))
      return Error(fmt::format("invalid value for the HTTP header `{}`", name));
  }
  const std::string_view scheme = std::string_view(request.url).substr(0, 8);
  const bool from_https =
      scheme.size() == 8 && std::equal(scheme.begin(), scheme.end(), "https://", [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
      });
  if (CURLcode rc = apply(c, *x.policy, from_https); rc != CURLE_OK) return Error(curl_easy_strerror(rc));
  auto add = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(x.headers.get(), line.c_str());
    if (next) {
      (void)x.headers.release();
      x.headers.reset(next);
    }
    return next != nullptr;
  };
  for (const auto& [name, value] : request.headers) {
    // "Name;" is curl's way of sending a header with an empty value.
    if (!add(value.empty() ? name + ";" : name + ": " + value)) return Error("out of memory");
  }
  // No "Expect: 100-continue" round trip, and no form content type on a
  // body-less POST: only the headers the caller asked for.
  add("Expect:");
  if (request.method == "POST" && !has_header(request, "content-type")) add("Content-Type:");

  x.errbuf[0] = '\0';
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  // "*" bypasses every proxy; null goes back to the proxy variables.
  curl_easy_setopt(c, CURLOPT_NOPROXY,
                   url::is_loopback(request.url) ? "*" : static_cast<const char*>(nullptr));
  if (request.method == "POST") {
    // Sent from the caller's own buffer, never copied: a login's body holds
    // the password, and the caller wipes it after the call.
    static const char kNoBody[] = "";
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body ? request.body->size() : 0));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body ? request.body->data() : kNoBody);
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, x.headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &x.sink);
  return {};
}

// What the exchange brought, once libcurl is done with it (`rc`).
Result<Response> conclude(Exchange& x, CURLcode rc, bool cancelled) {
  CURL* c = x.curl;
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  if (x.request->method == "POST") curl_easy_setopt(c, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
  Response& response = x.response;
  response.status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);

  if (cancelled) return Error::cancelled("the request was cancelled");
  if (x.sink.over_cap) {
    response.body_error = body_cap_error(x.policy->body_cap);
    return std::move(response);
  }
  if (rc == CURLE_OK || (x.sink.stopped && rc == CURLE_WRITE_ERROR)) return std::move(response);
  const std::string description = x.errbuf[0] ? std::string(x.errbuf) : curl_easy_strerror(rc);
  if (response.status == 0) return Error(description);
  response.body_error = description;
  return std::move(response);
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// A transfer of start(): its own handle and copies of what it sends.
struct Running {
  TransferId id = 0;
  std::unique_ptr<CURL, EasyDeleter> curl;
  Request request;
  Policy policy;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::optional<Exchange> exchange;
  ~Running() {
    // The copy of a body may hold a password.
    if (request.body) wipe(*request.body);
  }
};

}  // namespace

struct CurlTransport::Impl {
  CURL* curl = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};

  // The started transfers, on a multi handle of their own that the caller's
  // loop drives through the socket and timer callbacks below.
  std::unique_ptr<CURLM, MultiDeleter> transfers;
  std::vector<std::unique_ptr<Running>> running;
  std::vector<Finished> ended;                               // ended, not yet handed back
  std::map<curl_socket_t, int> sockets;                      // what libcurl waits for on each
  std::optional<std::chrono::steady_clock::time_point> due;  // libcurl's timer

  ~Impl() {
    // Handles leave the multi handle before either is cleaned up.
    for (auto& r : running) curl_multi_remove_handle(transfers.get(), r->curl.get());
    running.clear();
    transfers.reset();
    if (curl) curl_easy_cleanup(curl);
  }

  static int on_socket(CURL*, curl_socket_t s, int what, void* user, void*) {
    auto* self = static_cast<Impl*>(user);
    if (what == CURL_POLL_REMOVE) {
      self->sockets.erase(s);
    } else {
      self->sockets[s] = what;
    }
    return 0;
  }
  static int on_timer(CURLM*, long timeout_ms, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (timeout_ms < 0) {
      self->due.reset();
    } else {
      self->due = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    }
    return 0;
  }

  CURLM* transfer_handle() {
    if (!transfers) {
      transfers.reset(curl_multi_init());
      if (!transfers) return nullptr;
      curl_multi_setopt(transfers.get(), CURLMOPT_SOCKETFUNCTION, &Impl::on_socket);
      curl_multi_setopt(transfers.get(), CURLMOPT_SOCKETDATA, this);
      curl_multi_setopt(transfers.get(), CURLMOPT_TIMERFUNCTION, &Impl::on_timer);
      curl_multi_setopt(transfers.get(), CURLMOPT_TIMERDATA, this);
    }
    return transfers.get();
  }

  void finish(std::size_t at, CURLcode rc, bool cancelled) {
    std::unique_ptr<Running> r = std::move(running[at]);
    running.erase(running.begin() + static_cast<std::ptrdiff_t>(at));
    curl_multi_remove_handle(transfers.get(), r->curl.get());
    ended.push_back({r->id, conclude(*r->exchange, rc, cancelled)});
  }

  // Hands libcurl's finished transfers over to `ended`.
  void collect() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(transfers.get(), &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      for (std::size_t i = 0; i < running.size(); ++i) {
        if (running[i]->curl.get() == msg->easy_handle) {
          finish(i, msg->data.result, false);
          break;
        }
      }
    }
  }
};

CurlTransport::CurlTransport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CurlTransport::CurlTransport(CurlTransport&&) noexcept = default;
CurlTransport& CurlTransport::operator=(CurlTransport&&) noexcept = default;
CurlTransport::~CurlTransport() = default;

Status init_http_library() {
  static std::once_flag once;
  static CURLcode rc = CURLE_OK;
  std::call_once(once, [] {
#ifdef TARRYDEX_NO_OPENSSL_CONFIG
    // The static release reads no OpenSSL configuration: a provider that
    // one names would be loaded as a shared library, with a C library of
    // its own. Asked before anything else of OpenSSL runs.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
#endif
    rc = curl_global_init_mem(CURL_GLOBAL_DEFAULT, wiping_malloc, wiping_free, wiping_realloc, wiping_strdup,
                              wiping_calloc);
  });
  if (rc != CURLE_OK) return Error(curl_easy_strerror(rc));
  return {};
}

Result<CurlTransport> CurlTransport::create() {
  if (auto ready = init_http_library(); !ready) return std::move(ready).error();
  auto impl = std::make_unique<Impl>();
  impl->curl = curl_easy_init();
  if (!impl->curl) return Error("the HTTP library could not be initialised");
  if (CURLcode rc = configure_once(impl->curl, impl->errbuf); rc != CURLE_OK)
    return Error(curl_easy_strerror(rc));
  return CurlTransport(std::move(impl));
}

Result<Response> CurlTransport::send(const Request& request, const Policy& policy) {
  Exchange x{impl_->curl, &request, &policy, impl_->errbuf};
  if (auto ready = prepare(x); !ready) return std::move(ready).error();
  return conclude(x, curl_easy_perform(impl_->curl), /*cancelled=*/false);
}

TransferId CurlTransport::start(const Request& request, const Policy& policy) {
  const TransferId id = next_transfer_id();
  auto r = std::make_unique<Running>();
  r->id = id;
  r->request = request;
  r->policy = policy;
  r->curl.reset(curl_easy_init());
  CURLM* m = impl_->transfer_handle();
  if (!r->curl || m == nullptr) {
    impl_->ended.push_back({id, Error("the HTTP library could not be initialised")});
    return id;
  }
  if (CURLcode rc = configure_once(r->curl.get(), r->errbuf); rc != CURLE_OK) {
    impl_->ended.push_back({id, Error(curl_easy_strerror(rc))});
    return id;
  }
  r->exchange.emplace(r->curl.get(), &r->request, &r->policy, r->errbuf);
  if (auto ready = prepare(*r->exchange); !ready) {
    impl_->ended.push_back({id, std::move(ready).error()});
    return id;
  }
  if (curl_multi_add_handle(m, r->curl.get()) != CURLM_OK) {
    impl_->ended.push_back({id, Error("the HTTP library could not start the request")});
    return id;
  }
  impl_->running.push_back(std::move(r));
  return id;
}

void CurlTransport::cancel(TransferId id) {
  for (std::size_t i = 0; i < impl_->running.size(); ++i) {
    if (impl_->running[i]->id == id) {
      impl_->finish(i, CURLE_ABORTED_BY_CALLBACK, true);
      return;
    }
  }
}

void CurlTransport::watch(std::vector<pollfd>& fds, std::optional<std::chrono::milliseconds>& timeout) {
  auto lower = [&timeout](std::chrono::milliseconds t) {
    if (!timeout || t < *timeout) timeout = t;
  };
  if (!impl_->ended.empty()) lower(std::chrono::milliseconds(0));
  for (const auto& [socket, what] : impl_->sockets) {
    short events = 0;
    if ((what & CURL_POLL_IN) != 0) events |= POLLIN;
    if ((what & CURL_POLL_OUT) != 0) events |= POLLOUT;
    fds.push_back({socket, events, 0});
  }
  if (impl_->due) {
    lower(std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(
                                                     *impl_->due - std::chrono::steady_clock::now())));
  }
}

std::vector<Finished> CurlTransport::advance(std::span<const pollfd> polled) {
  if (impl_->transfers) {
    CURLM* m = impl_->transfers.get();
    int still = 0;
    for (const pollfd& p : polled) {
      if (p.revents == 0 || !impl_->sockets.contains(p.fd)) continue;
      int mask = 0;
      if ((p.revents & POLLIN) != 0) mask |= CURL_CSELECT_IN;
      if ((p.revents & POLLOUT) != 0) mask |= CURL_CSELECT_OUT;
      if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) mask |= CURL_CSELECT_ERR;
      curl_multi_socket_action(m, p.fd, mask, &still);
    }
    if (impl_->due && *impl_->due <= std::chrono::steady_clock::now()) {
      impl_->due.reset();
      curl_multi_socket_action(m, CURL_SOCKET_TIMEOUT, 0, &still);
    }
    impl_->collect();
  }
  return std::exchange(impl_->ended, {});
}

bool CurlTransport::busy() const { return !impl_->running.empty() || !impl_->ended.empty(); }

const char* reason_phrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return nullptr;
  }
}

std::string body_cap_error(std::uint64_t cap) {
  return fmt::format("the answer is larger than the {} bytes this request accepts", cap);
}

std::string status_text(long status) {
  const char* phrase = reason_phrase(status);
  return fmt::format("{:03} {}", status, phrase ? phrase : "<unknown status code>");
}

}  // namespace tarrydex::net
