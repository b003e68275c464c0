/*
 * Answers the service's HTTP requests from a store and keeps the state that test control needs. A
 * request to an ordinary route passes through api, which first offers it to the overrides, then
 * applies the throttle, and only then runs the handler; authed adds the session lookup inside that
 * chain. The control routes bypass the chain, so they still work while the service is throttled.
 * Routes are tried in the order they are registered, which decides between overlapping patterns.
 */
#include "routes.hpp"

#include <fmt/format.h>
#include <simdjson.h>
#include <utf8proc.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "api/json_escape.hpp"
#include "credentials.hpp"

namespace tarrydex::service {
namespace {

namespace dom = simdjson::dom;
using httplib::Request;
using httplib::Response;

struct Override {
  std::string method;  // empty: any
  std::string path;
  int status = 200;
  std::string body;
  std::string content_type = "text/plain";
  std::vector<std::pair<std::string, std::string>> headers;
  int delay_ms = 0;
  int times = 1;          // -1: until reset
  bool truncate = false;  // declare a longer body, then drop the connection
};

void json_reply(Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/json");
}

void message_reply(Response& res, int status, const std::string& message) {
  json_reply(res, status, "{\"message\":" + json::quoted(message) + "}");
}

// Full Unicode case folding, for the case-insensitive search.
std::string fold(const std::string& s) {
  // Folding can change the length: "Straße" and "STRASSE" both become "strasse". Composing also
  // makes a letter with a separate accent mark equal to the single accented character.
  utf8proc_uint8_t* out = nullptr;
  const auto n = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(s.data()), static_cast<utf8proc_ssize_t>(s.size()), &out,
      static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD | UTF8PROC_COMPOSE | UTF8PROC_STABLE));
  // Invalid UTF-8 gives a negative count; the text is then compared unfolded.
  if (n < 0) return s;
  std::string folded(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
  std::free(out);
  return folded;
}

// The query must already be folded, so that the caller does it once for all ideas; the fields are
// folded here. An empty query is found in the content and so matches every idea.
bool idea_matches(const Idea& i, const std::string& folded_query) {
  auto has = [&](std::string_view s) { return fold(std::string(s)).find(folded_query) != std::string::npos; };
  auto has_opt = [&](std::optional<std::string_view> s) { return s && has(*s); };
  auto has_list = [&](const std::optional<api::TextList>& l) {
    if (!l) return false;
    for (std::string_view s : *l)
      if (has(s)) return true;
    return false;
  };
  return has(i.content()) || has_opt(i.refined_content()) || has_opt(i.refinement_summary()) ||
         has_opt(i.summary_title()) || has_list(i.action_steps()) || has_list(i.creative_angles()) ||
         has_list(i.key_questions());
}

// Joins JSON texts as they stand, without parsing or escaping, so each must be a complete value.
// The fixed parts take 11 bytes, within the 16 counted, and each text gets one more for its comma:
// two texts of 10 bytes reserve 38 and use 32.
std::string data_list(const std::vector<std::string>& texts) {
  std::size_t total = 16;
  for (const auto& t : texts) total += t.size() + 1;
  std::string out;
  out.reserve(total);
  out += "{\"data\":[";
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (k) out += ',';
    out += texts[k];
  }
  out += "]}";
  return out;
}

std::optional<std::string> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Requires a single path component: a slash or ".." would let the joined path leave the releases
// directory.
bool safe_name(const std::string& s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos;
}

}  // namespace

struct Routes::State {
  State(Store& s, Options o) : store(s), options(std::move(o)) {}
  Store& store;
  Options options;
  // Atomic because api reads it on each request without taking the mutex.
  std::atomic<bool> throttled{false};
  std::mutex mutex;  // guards overrides and log
  std::vector<Override> overrides;
  std::vector<std::string> log;  // one JSON object per request

  // Records the request and, when an override matches, answers it.
  bool intercept(const Request& req, Response& res) {
    if (!options.test_control) return false;
    std::optional<Override> hit;
    {
      std::lock_guard<std::mutex> lock(mutex);
      log.push_back(describe(req));
      for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        if ((it->method.empty() || it->method == req.method) && it->path == req.path) {
          // Copied, since the entry may be erased here and the answer, with its delay, comes after
          // the lock is released; other requests go on meanwhile.
          hit = *it;
          // Counts down positive values only: 1 is erased on its first match, 2 on its second, and
          // -1 stays. Erasing invalidates the iterator, hence the break straight after.
          if (it->times > 0 && --it->times == 0) overrides.erase(it);
          break;
        }
      }
    }
    if (!hit) return false;
    if (hit->delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(hit->delay_ms));
    res.status = hit->status;
    for (const auto& [k, v] : hit->headers) res.set_header(k, v);
    if (hit->truncate) {
      // Shared with the provider, which runs after intercept has returned and hit is gone.
      auto body = std::make_shared<std::string>(hit->body);
      // With a 5-byte body the declared length is 1029. The first call writes the 5 bytes; the
      // next comes with offset 5 and returns false, which ends the transfer short of what was
      // declared.
      res.set_content_provider(
          body->size() + 1024, hit->content_type,
          [body](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset >= body->size()) return false;  // cut the connection short
            sink.write(body->data() + offset, body->size() - offset);
            return true;
          },
          nullptr);
    } else if (!hit->body.empty()) {
      res.set_content(hit->body, hit->content_type);
    }
    return true;
  }

  static std::string describe(const Request& req) {
    const auto q = req.target.find('?');
    std::string out = "{\"method\":" + json::quoted(req.method) + ",\"path\":" + json::quoted(req.path) +
                      ",\"target\":" + json::quoted(req.target) +
                      ",\"query\":" + json::quoted(q == std::string::npos ? "" : req.target.substr(q + 1)) +
                      ",\"headers\":{";
    bool first = true;
    for (const auto& [k, v] : req.headers) {
      // httplib adds these to the headers itself; the client didn't send them.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      std::string lower = k;
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out += (first ? "" : ",") + json::quoted(lower) + ":" + json::quoted(v);
      first = false;
    }
    out += "},\"body\":" + json::quoted(req.body) + "}";
    return out;
  }

  std::optional<Session> authenticate(const Request& req) {
    const std::string header = req.get_header_value("Authorization");
    // rfind at position 0 tests for the prefix alone. "Bearer " has 7 characters, so substr(7) is
    // the bare token, which is looked up by its digest.
    if (header.rfind("Bearer ", 0) != 0) return std::nullopt;
    return store.session(token_digest(header.substr(7)));
  }

  // Wraps an /api handler with the request log, overrides and throttling.
  httplib::Server::Handler api(std::function<void(const Request&, Response&)> body) {
    // The override comes first, so a test can script an answer even while throttled, and throttled
    // requests are still logged. body is captured by copy because the handler outlives this call.
    return [this, body](const Request& req, Response& res) {
      if (intercept(req, res)) return;
      if (throttled) {
        res.set_header("Retry-After", "60");
        message_reply(res, 429, "Too Many Attempts.");
        return;
      }
      body(req, res);
    };
  }

  // Wraps a handler that needs a signed-in user.
  httplib::Server::Handler authed(std::function<void(const Request&, Response&, const Session&)> body) {
    // Going through api puts the throttle ahead of the session check: a throttled request without
    // a token gets 429, not 401.
    return api([this, body](const Request& req, Response& res) {
      auto session = authenticate(req);
      if (!session) return message_reply(res, 401, "Unauthenticated.");
      body(req, res, *session);
    });
  }

  void login(const Request& req, Response& res) {
    dom::parser parser;
    dom::object obj;
    std::string_view email, password;
    // simdjson's get returns an error code, zero on success, so a true term here means failure.
    // Missing members and non-string values are answered alike. The views point into the parser's
    // memory, so it must live until they are copied.
    if (parser.parse(req.body).get_object().get(obj) || obj["email"].get_string().get(email) ||
        obj["password"].get_string().get(password)) {
      return json_reply(
          res, 422,
          R"({"message":"The email and password fields are required.","errors":{"email":["The email field is required."]}})");
    }
    auto account = store.user_by_email(std::string(email));
    if (!account || !verify_password(std::string(password), account->password_hash)) {
      return json_reply(
          res, 422,
          R"({"message":"These credentials do not match our records.","errors":{"email":["These credentials do not match our records."]}})");
    }
    auto token = new_token();
    // The store is given only the digest; the token itself goes out once, in the reply below.
    if (!token || !store.add_token(token_digest(*token), account->id, account->abilities).ok()) {
      return message_reply(res, 500, "Could not create a token.");
    }
    json_reply(
        res, 200,
        fmt::format(
            R"({{"user":{{"id":{},"name":{},"email":{},"email_verified":{},"created_at":{}}},"token":{}}})",
            account->id, json::quoted(account->name), json::quoted(account->email),
            account->email_verified ? "true" : "false", json::quoted(account->created_at),
            json::quoted(*token)));
  }

  // Shared by show and complete: 404 / 409 answers, or the idea.
  std::optional<Idea> find(const Request& req, Response& res, const Session& s) {
    // Needs a route whose first capture group is the id or a prefix of it. On nullopt the reply is
    // already written, so callers just return.
    Idea idea;
    switch (store.find_idea(s.user.id, req.matches[1], idea)) {
      case Lookup::Found:
        return idea;
      case Lookup::None:
        message_reply(res, 404, "Idea not found.");
        break;
      case Lookup::Ambiguous:
        message_reply(res, 409, "More than one idea matches that prefix.");
        break;
    }
    return std::nullopt;
  }

  void complete(const Request& req, Response& res, const Session& s) {
    if (std::find(s.abilities.begin(), s.abilities.end(), "ideas:complete") == s.abilities.end()) {
      return message_reply(res, 403, "Invalid ability provided.");
    }
    auto idea = find(req, res, s);
    if (!idea) return;
    const std::string now = now_timestamp();
    // Completing is a toggle: a second call clears the time again. The update time moves either
    // way, and on completion both fields hold the same instant.
    if (idea->completed_at())
      idea->set_completed_at(std::nullopt);
    else
      idea->set_completed_at(now);
    idea->set_updated_at(now);
    if (!store.put_idea(*idea).ok()) return message_reply(res, 500, "Could not save the idea.");
    json_reply(res, 200, "{\"data\":" + api::to_json_compact(*idea) + "}");
  }

  void serve_release_file(Response& res, const std::filesystem::path& rel, const char* type) {
    // An unset releases directory and a file that can't be opened give the same 404.
    if (!options.releases_dir) return message_reply(res, 404, "Not found.");
    auto body = read_file(std::filesystem::path(*options.releases_dir) / rel);
    if (!body) return message_reply(res, 404, "Not found.");
    res.status = 200;
    res.set_content(*body, type);
  }

  void add_override(const Request& req, Response& res) {
    dom::parser parser;
    dom::object obj;
    if (parser.parse(req.body).get_object().get(obj))
      return message_reply(res, 400, "override must be a JSON object");
    Override o;
    std::string_view sv;
    int64_t n = 0;
    bool b = false;
    // A nonzero code means the member is absent or of another type, and the default stays. sv is
    // reused, so each view is copied into o before the next read.
    if (!obj["method"].get_string().get(sv)) o.method = sv;
    if (obj["path"].get_string().get(sv)) return message_reply(res, 400, "override needs a path");
    o.path = sv;
    if (!obj["status"].get_int64().get(n)) o.status = static_cast<int>(n);
    if (!obj["body"].get_string().get(sv)) o.body = sv;
    if (!obj["content_type"].get_string().get(sv)) o.content_type = sv;
    if (!obj["delay_ms"].get_int64().get(n)) o.delay_ms = static_cast<int>(n);
    if (!obj["times"].get_int64().get(n)) o.times = static_cast<int>(n);
    if (!obj["truncate"].get_bool().get(b)) o.truncate = b;
    dom::object headers;
    if (!obj["headers"].get_object().get(headers)) {
      for (auto h : headers) {
        if (!h.value.get_string().get(sv)) o.headers.emplace_back(std::string(h.key), std::string(sv));
      }
    }
    // intercept counts down from positive values only, so an entry with 0 would never expire.
    if (o.times == 0) return message_reply(res, 400, "times must be positive or -1");
    std::lock_guard<std::mutex> lock(mutex);
    overrides.push_back(std::move(o));
    message_reply(res, 200, "ok");
  }
};

Routes::Routes(httplib::Server& server, Store& store, Options options)
    : state_(std::make_unique<State>(store, std::move(options))) {
  // The handlers hold this reference after the constructor returns. State lives on the heap, so
  // its address stays put for as long as the Routes object exists.
  State& st = *state_;
  constexpr const char* kId = R"(/api/ideas/([^/]+))";

  server.Post("/api/login", st.api([&st](const Request& req, Response& res) { st.login(req, res); }));
  server.Post("/api/logout", st.api([&st](const Request& req, Response& res) {
    const std::string header = req.get_header_value("Authorization");
    if (header.rfind("Bearer ", 0) != 0 || !st.store.revoke(token_digest(header.substr(7)))) {
      return message_reply(res, 401, "Unauthenticated.");
    }
    message_reply(res, 200, "Logged out.");
  }));
  server.Get("/api/ideas", st.authed([&st](const Request&, Response& res, const Session& s) {
    json_reply(res, 200, data_list(st.store.idea_texts(s.user.id)));
  }));
  // Registered before the id route, whose pattern would also match "search" and take it for an id.
  server.Get("/api/ideas/search", st.authed([&st](const Request& req, Response& res, const Session& s) {
    const std::string query = fold(req.get_param_value("q"));
    std::vector<std::string> hits;
    for (auto& text : st.store.idea_texts(s.user.id)) {
      // Stored texts that don't parse are left out. Matching uses the parsed fields, so member
      // names don't count, but the reply carries the stored text itself.
      auto idea = api::parse_idea(text);
      if (idea.ok() && idea_matches(*idea, query)) hits.push_back(std::move(text));
    }
    json_reply(res, 200, data_list(hits));
  }));
  server.Get(kId, st.authed([&st](const Request& req, Response& res, const Session& s) {
    if (auto idea = st.find(req, res, s))
      json_reply(res, 200, "{\"data\":" + api::to_json_compact(*idea) + "}");
  }));
  server.Post(
      std::string(kId) + "/complete",
      st.authed([&st](const Request& req, Response& res, const Session& s) { st.complete(req, res, s); }));
  server.Get("/api/cli/latest", st.api([&st](const Request&, Response& res) {
    st.serve_release_file(res, "latest.json", "application/json");
  }));
  server.Get(R"(/api/cli/download/([^/]+)/([^/]+))", st.api([&st](const Request& req, Response& res) {
    const std::string version = req.matches[1], platform = req.matches[2];
    if (!safe_name(version) || !safe_name(platform)) return message_reply(res, 404, "Not found.");
    st.serve_release_file(res, std::filesystem::path(version) / (platform + ".tar.gz"), "application/gzip");
  }));

  // Without api around them these routes are neither logged nor overridable, so the log holds only
  // the requests under test.
  if (st.options.test_control) {
    server.Post("/__test__/override",
                [&st](const Request& req, Response& res) { st.add_override(req, res); });
    server.Post("/__test__/throttle", [&st](const Request& req, Response& res) {
      dom::parser parser;
      bool enabled = false;
      if (parser.parse(req.body)["enabled"].get_bool().get(enabled))
        return message_reply(res, 400, "enabled must be a boolean");
      st.throttled = enabled;
      message_reply(res, 200, "ok");
    });
    server.Post("/__test__/reset", [&st](const Request&, Response& res) {
      std::lock_guard<std::mutex> lock(st.mutex);
      st.overrides.clear();
      st.throttled = false;
      message_reply(res, 200, "ok");
    });
    server.Get("/__test__/requests", [&st](const Request&, Response& res) {
      std::lock_guard<std::mutex> lock(st.mutex);
      std::string out = "[";
      for (std::size_t k = 0; k < st.log.size(); ++k) out += (k ? "," : "") + st.log[k];
      json_reply(res, 200, out + "]");
    });
  }

  // Everything else: still logged and scriptable, otherwise 404.
  auto fallback = st.api([](const Request&, Response& res) { message_reply(res, 404, "Not found."); });
  // Must stay last: ".*" matches every path and would shadow any route of the same method added
  // after it.
  server.Get(".*", fallback);
  server.Post(".*", fallback);
  server.Put(".*", fallback);
  server.Patch(".*", fallback);
  server.Delete(".*", fallback);
}

Routes::~Routes() = default;

}  // namespace tarrydex::service
