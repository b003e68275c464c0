#include "api/client.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "api/json_writer.hpp"
#include "api/refusal.hpp"
#include "core/text.hpp"
#include "core/wipe.hpp"
#include "net/url.hpp"

namespace tarrydex::api {

std::string api_error_message(ApiErrorKind kind, const std::string& detail) {
  switch (kind) {
    case ApiErrorKind::Unauthorized:
      return "Unauthorized \u2014 please run `tarrydex login`";
    case ApiErrorKind::RateLimited:
      return "Rate limited \u2014 please wait a moment and try again";
    case ApiErrorKind::NotFound:
      return "Not found";
    case ApiErrorKind::ValidationError:
      return "Validation error: " + detail;
    case ApiErrorKind::NetworkError:
      return "Network error: " + detail;
    case ApiErrorKind::ServerError:
      return "Server error: " + detail;
  }
  return detail;
}

Error api_error(ApiErrorKind kind, const std::string& detail) {
  return Error::api(kind, api_error_message(kind, detail));
}

namespace {

constexpr std::size_t kBodyCut = 200;
constexpr const char* kListParseMessage = "Failed to parse ideas response";
constexpr const char* kSearchParseMessage = "Failed to parse search response";

// The body as text (bytes that are not UTF-8 become U+FFFD), cut to the
// longest prefix of at most 200 bytes that ends on a character boundary.
std::string cut_body(const std::string& body) {
  std::string out;
  std::size_t i = 0;
  while (i < body.size()) {
    char32_t cp = 0;
    const std::size_t n = text::decode_at(body, i, cp);
    std::string piece;
    if (cp == 0xFFFD && n == 1)
      text::append_utf8(piece, cp);
    else
      piece.assign(body, i, n);
    if (out.size() + piece.size() > kBodyCut) break;
    out += piece;
    i += n;
  }
  return out;
}

Error catch_all(const net::Response& r) {
  const std::string body = r.body_error ? std::string() : r.body;
  return api_error(ApiErrorKind::ServerError,
                   fmt::format("{}: {}", net::status_text(r.status), cut_body(body)));
}

// No response: a NetworkError with the transport's one-line description.
Error network_error(const Error& sent) {
  return api_error(ApiErrorKind::NetworkError, sent.message()).mark_cancelled(sent.is_cancelled());
}

// The 200 path: read and decode, or fail with the operation's message over
// the body or decoder error.
template <class T, class Parse>
Result<T> decode(const net::Response& r, const char* parse_message, Parse&& parse) {
  if (r.body_error) {
    return std::move(
        Error(parse_message).with_cause("error reading response body").with_cause(*r.body_error));
  }
  auto parsed = parse(r.body);
  if (!parsed.ok()) {
    return std::move(
        Error(parse_message).with_cause("error decoding response body").with_cause(parsed.error().message()));
  }
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(parsed).value();
  }
}

// A refused login's reason: the body's `message` when it is a JSON string.
std::string validation_text(const net::Response& r) {
  if (r.body_error) return std::string(kNoRefusalReason);
  return refusal_reason(r.body);
}

using Op = ApiClient::Call;

const char* parse_message(Op op) {
  switch (op) {
    case Op::List:
      return kListParseMessage;
    case Op::Search:
      return kSearchParseMessage;
    case Op::Show:
      return "Failed to parse idea response";
    case Op::Toggle:
      break;
  }
  return "Failed to parse complete response";
}

}  // namespace

struct ApiClient::Impl {
  std::string base_url;
  std::optional<std::string> token;
  net::Transport& transport;
  net::Policy policy;
  RecordReader reader;

  Result<net::Response> send(const net::Request& req) {
    auto r = transport.send(req, policy);
    if (!r.ok()) return network_error(r.error());
    return std::move(r).value();
  }

  // The request of one idea call; only a missing token fails it.
  Result<net::Request> idea_request(Op op, const std::string& arg) const {
    if (!token) return api_error(ApiErrorKind::Unauthorized);
    net::Request req;
    switch (op) {
      case Op::List:
        req.method = "GET";
        req.url = base_url + "/ideas";
        break;
      case Op::Search:
        req.method = "GET";
        req.url = base_url + "/ideas/search?q=" + net::url::form_encode(arg);
        break;
      case Op::Show:
        req.method = "GET";
        req.url = base_url + "/ideas/" + net::url::path_segment(arg);
        break;
      case Op::Toggle:
        req.method = "POST";
        req.url = base_url + "/ideas/" + net::url::path_segment(arg) + "/complete";
        break;
    }
    req.headers.emplace_back("Authorization", "Bearer " + *token);
    req.skip_body_for = {401, 429};
    if (op == Op::Toggle) req.skip_body_for.push_back(403);
    if (op == Op::Show || op == Op::Toggle) req.skip_body_for.push_back(404);
    return req;
  }

  // What the transport brought for an idea call, its status classified; on
  // 200 the response, for decoding.
  static Result<net::Response> classify(Op op, Result<net::Response> sent) {
    if (!sent.ok()) return network_error(sent.error());
    const net::Response& r = *sent;
    switch (r.status) {
      case 200:
        return sent;
      case 401:
        return api_error(ApiErrorKind::Unauthorized);
      case 429:
        return api_error(ApiErrorKind::RateLimited);
      case 403:
        if (op == Op::Toggle) {
          return api_error(
              ApiErrorKind::ServerError,
              "Token missing ideas:complete ability. Run `tarrydex logout && tarrydex login` to refresh.");
        }
        break;
      case 404:
        if (op == Op::Show || op == Op::Toggle) return api_error(ApiErrorKind::NotFound);
        break;
      default:
        break;
    }
    return catch_all(r);
  }

  // Sends an idea call and classifies its answer.
  Result<net::Response> idea_call(Op op, const std::string& arg) {
    auto req = idea_request(op, arg);
    if (!req) return std::move(req).error();
    return classify(op, transport.send(*req, policy));
  }
};

ApiClient::ApiClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ApiClient::ApiClient(ApiClient&&) noexcept = default;
ApiClient& ApiClient::operator=(ApiClient&&) noexcept = default;
ApiClient::~ApiClient() = default;

Result<ApiClient> ApiClient::create(std::string base_url, std::optional<std::string> token,
                                    net::Transport& transport, const ApiLimits& limits) {
  // The message names the fault, never the token.
  if (token && token->find_first_of("\r\n") != std::string::npos) {
    return Error("The stored token holds a line end; run `tarrydex login` again");
  }
  if (token && token->find('\0') != std::string::npos) {
    return Error("The stored token holds a NUL byte; run `tarrydex login` again");
  }
  // The same for every call of this client: its limits (by default 10 s to
  // connect, 30 s in all, a bounded body), no redirects, and nothing but
  // https once the base URL is https.
  net::Policy policy;
  policy.connect_timeout = limits.connect;
  policy.total_timeout = limits.total;
  policy.body_cap = limits.body_bytes;
  policy.follow_redirects = false;
  policy.https_only = base_url.rfind("https://", 0) == 0;
  return ApiClient(std::make_unique<Impl>(
      Impl{std::move(base_url), std::move(token), transport, std::move(policy), RecordReader()}));
}

Result<net::Request> ApiClient::request_for(Call call, const std::string& arg) const {
  return impl_->idea_request(call, arg);
}

const net::Policy& ApiClient::policy() const { return impl_->policy; }

Result<std::vector<Idea>> ApiClient::ideas_from(Call call, Result<net::Response> answer) {
  auto r = Impl::classify(call, std::move(answer));
  if (!r.ok()) return std::move(r).error();
  return decode<std::vector<Idea>>(*r, parse_message(call), [&](const std::string& j) {
    return impl_->reader.ideas_response(j, j.capacity());
  });
}

Status ApiClient::each_idea_from(Call call, Result<net::Response> answer, const Each& each) {
  auto r = Impl::classify(call, std::move(answer));
  if (!r.ok()) return std::move(r).error();
  return decode<void>(*r, parse_message(call),
                      [&](const std::string& j) { return impl_->reader.each_idea_in_response(j, each); });
}

Result<Idea> ApiClient::idea_from(Call call, Result<net::Response> answer) {
  auto r = Impl::classify(call, std::move(answer));
  if (!r.ok()) return std::move(r).error();
  return decode<Idea>(*r, parse_message(call),
                      [&](const std::string& j) { return impl_->reader.idea_response(j, j.capacity()); });
}

// Each call: its request, sent here and now, and its answer decoded.
template <class Decode>
auto ApiClient::call(Call call, const std::string& arg, Decode&& decode_answer) {
  using R = decltype(decode_answer(Result<net::Response>(Error(""))));
  auto req = impl_->idea_request(call, arg);
  if (!req) return R(std::move(req).error());
  return decode_answer(impl_->transport.send(*req, impl_->policy));
}

Result<std::vector<Idea>> ApiClient::list_ideas() {
  return call(Call::List, {}, [&](Result<net::Response> a) { return ideas_from(Call::List, std::move(a)); });
}

Result<std::vector<Idea>> ApiClient::search_ideas(const std::string& query) {
  return call(Call::Search, query,
              [&](Result<net::Response> a) { return ideas_from(Call::Search, std::move(a)); });
}

Status ApiClient::list_ideas(const Each& each) {
  return call(Call::List, {},
              [&](Result<net::Response> a) { return each_idea_from(Call::List, std::move(a), each); });
}

Status ApiClient::search_ideas(const std::string& query, const Each& each) {
  return call(Call::Search, query,
              [&](Result<net::Response> a) { return each_idea_from(Call::Search, std::move(a), each); });
}

Result<Idea> ApiClient::show_idea(const std::string& id) {
  return call(Call::Show, id, [&](Result<net::Response> a) { return idea_from(Call::Show, std::move(a)); });
}

Result<Idea> ApiClient::toggle_complete(const std::string& id) {
  return call(Call::Toggle, id,
              [&](Result<net::Response> a) { return idea_from(Call::Toggle, std::move(a)); });
}

Result<LoginResponse> ApiClient::login(const std::string& email, const std::string& password) {
  net::Request req;
  req.method = "POST";
  req.url = impl_->base_url + "/login";
  req.headers.emplace_back("content-type", "application/json");
  // The body holds the password: it is built in one buffer sized for the
  // worst escaping (a buffer that grew would leave a copy in the one it
  // outgrew), handed to the transport, which sends it without a copy of its
  // own, and wiped once the answer is in.
  req.body.emplace();
  std::string& body = *req.body;
  body.reserve(64 + 6 * (email.size() + password.size()));
  json::Writer(body, /*pretty=*/false)
      .begin_object()
      .key("client_type")
      .text("cli")
      .key("email")
      .text(email)
      .key("password")
      .text(password)
      .end_object();
  req.skip_body_for = {429};
  auto sent = impl_->send(req);
  wipe(body);
  if (!sent.ok()) return std::move(sent).error();
  const net::Response& r = *sent;
  switch (r.status) {
    case 200:
      return decode<LoginResponse>(r, "Failed to parse login response", [&](const std::string& j) {
        return impl_->reader.login_response(j, j.capacity());
      });
    case 422:
      return api_error(ApiErrorKind::ValidationError, validation_text(r));
    case 429:
      return api_error(ApiErrorKind::RateLimited);
    default:
      return catch_all(r);
  }
}

Status ApiClient::logout() {
  if (!impl_->token) return api_error(ApiErrorKind::Unauthorized);
  net::Request req;
  req.method = "POST";
  req.url = impl_->base_url + "/logout";
  req.headers.emplace_back("Authorization", "Bearer " + *impl_->token);
  req.skip_every_body = true;
  (void)impl_->send(req);  // the answer, whatever it is, does not matter
  return {};
}

const std::string& ApiClient::base_url() const { return impl_->base_url; }
bool ApiClient::has_token() const { return impl_->token.has_value(); }

const std::optional<std::string>& ApiClient::token() const { return impl_->token; }

}  // namespace tarrydex::api
