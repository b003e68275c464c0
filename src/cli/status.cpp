#include "cli/status.hpp"

#include <fmt/format.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "api/client.hpp"
#include "api/json_writer.hpp"
#include "cache/cache.hpp"
#include "cli/notices.hpp"
#include "core/text.hpp"
#include "core/version.hpp"
#include "update/cached_version.hpp"

namespace tarrydex::cli {
namespace {

// What `status` found, before it is shown either way.
struct Report {
  std::string api_url;
  ApiUrlSource api_url_source = ApiUrlSource::Default;
  std::optional<std::filesystem::path> config_file;  // when the file gave the URL

  // The position of each value picks its name in `kTokenNames`, so the two must change together.
  // `Service` and `CacheState` are tied to their name arrays in the same way.
  enum class Token { None, Keyring, File, Unreadable };
  Token token = Token::None;
  std::optional<std::filesystem::path> token_file;  // when the file holds it
  std::optional<std::string> token_error;

  enum class Service { NotAsked, Accepted, Rejected, Offline, Failed };
  Service service = Service::NotAsked;
  std::optional<std::int64_t> account;  // whose ideas the service listed
  std::optional<std::string> service_error;
  // The name and e-mail the last login gave that account, from the cache.
  std::optional<std::string> account_name;
  std::optional<std::string> account_email;

  enum class CacheState { Present, None, Unreadable };
  std::optional<std::filesystem::path> cache_path;
  CacheState cache = CacheState::None;
  std::optional<std::size_t> cached_ideas;
  std::optional<std::string> last_sync;  // "2 hours ago"
  std::optional<std::string> cache_error;
  // The cache's file system has no room left, so writes to the cache fail
  // (the program says nothing of a failed write, by design).
  bool cache_disk_full = false;

  std::string version;
  std::optional<std::string> latest_known;
  // Stays empty when no latest release is known or the program's own version does not parse; JSON
  // then shows null.
  std::optional<bool> update_available;

  // A stored token is not enough: offline, rejected and not asked all count as not logged in.
  bool logged_in() const { return service == Service::Accepted; }
};

// The stored token, if any; the report learns only where it is.
std::optional<std::string> find_token(Context& ctx, Report& r) {
  auto found = ctx.tokens.find();
  // The result has two layers: a failure means the token could not be read, while a success may
  // still hold nothing. The second case leaves `Token::None` as it was.
  if (!found) {
    r.token = Report::Token::Unreadable;
    r.token_error = one_line(found.error());
    return std::nullopt;
  }
  if (!*found) return std::nullopt;
  r.token = (*found)->place == auth::TokenPlace::Keyring ? Report::Token::Keyring : Report::Token::File;
  r.token_file = (*found)->file;
  return std::move((*found)->token);
}

// One listing: no endpoint names the user, but every idea carries its
// owner's id. Nothing is written to the cache and a rejected token is kept:
// looking must not change what is looked at.
void ask_service(Context& ctx, Report& r, std::string token) {
  auto client = api::ApiClient::create(ctx.base_url, std::move(token), ctx.transport);
  // Without a client no listing is tried, and the reason is reported as `Failed`.
  if (!client) {
    r.service = Report::Service::Failed;
    r.service_error = one_line(client.error());
    return;
  }
  // Kept apart from the report until the listing has succeeded, so one that breaks off halfway
  // names no account. An empty list leaves it without a value, which is still `Accepted`.
  std::optional<std::int64_t> account;
  Status listed = client->list_ideas([&account](Idea&& idea) {
    // Only the first idea decides; the callback drops the others.
    if (!account) account = idea.user_id();
  });
  if (listed) {
    r.service = Report::Service::Accepted;
    r.account = account;
    return;
  }
  // Only a refusal for lack of authorization says something about the token. A network error means
  // the service was not reached, and whatever else went wrong is `Failed`.
  const Error& e = listed.error();
  if (e.is_api(ApiErrorKind::Unauthorized)) {
    r.service = Report::Service::Rejected;
  } else if (e.is_api(ApiErrorKind::NetworkError)) {
    r.service = Report::Service::Offline;
  } else {
    r.service = Report::Service::Failed;
  }
  r.service_error = one_line(e);
}

void look_at_cache(Context& ctx, Report& r) {
  r.cache_path = cache::Cache::file_path(ctx.dirs.cache);
  const auto unreadable = [&r](const Error& e) {
    r.cache = Report::CacheState::Unreadable;
    r.cache_error = one_line(e);
  };
  auto cache = cache::Cache::open_existing(ctx.dirs.cache, [](std::string_view) {});
  if (!cache) return unreadable(cache.error());
  if (!*cache) return;  // none yet
  auto count = (*cache)->idea_count();
  if (!count) return unreadable(count.error());
  r.cache = Report::CacheState::Present;
  r.cached_ideas = *count;
  r.last_sync = (*cache)->last_synced_age_text(ctx.clock.now());
  // Only for the account the service just listed: an older login's name
  // would be a guess.
  if (auto known = (*cache)->account(); known && r.account == known->id) {
    r.account_name = known->name;
    r.account_email = known->email;
  }
  // Less than one of the cache's pages free: the next write cannot succeed.
  constexpr unsigned long long kPage = 64 * 1024;
  struct statvfs fs {};
  if (r.cache_path && ::statvfs(r.cache_path->parent_path().c_str(), &fs) == 0) {
    r.cache_disk_full = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < kPage;
  }
}

void look_at_release(Context& ctx, Report& r) {
  r.version = std::string(kVersion);
  // Without a known home directory the lookup falls back to the current one.
  auto known = update::read_cached_version(ctx.dirs.home.value_or(std::filesystem::path(".")));
  if (!known) return;
  r.latest_known = known->text;
  if (auto current = update::parse_version(kVersion))
    r.update_available = update::is_newer(known->version, *current);
}

Report gather(Context& ctx) {
  Report r;
  r.api_url = ctx.base_url;
  r.api_url_source = ctx.api_url_source;
  // The path is filled in only when the file gave the URL. If the configuration directory is
  // unknown it stays empty, and `url_line` writes plain "config.toml".
  if (r.api_url_source == ApiUrlSource::File && ctx.dirs.config) {
    r.config_file = *ctx.dirs.config / "tarrydex-cli" / "config.toml";
  }
  // Without a token the service is not contacted and its state stays `NotAsked`.
  if (auto token = find_token(ctx, r)) ask_service(ctx, r, std::move(*token));
  look_at_cache(ctx, r);
  look_at_release(ctx, r);
  return r;
}

// ---- text ----

// Everything shown here may come from outside (the environment, the
// service, a file), so all of it is made harmless.
std::string safe(std::string_view s) { return text::neutralize_controls(s); }

std::string url_line(const Report& r) {
  std::string from;
  switch (r.api_url_source) {
    case ApiUrlSource::Environment:
      from = "from TARRYDEX_API_URL";
      break;
    case ApiUrlSource::File:
      from = r.config_file ? "from " + safe(r.config_file->string()) : "from config.toml";
      break;
    case ApiUrlSource::Default:
      from = "the built-in default";
      break;
  }
  return fmt::format("{} ({})", safe(r.api_url), from);
}

std::string token_line(const Report& r) {
  switch (r.token) {
    case Report::Token::Keyring:
      return "stored in the keyring";
    case Report::Token::File:
      return "stored in " + safe(r.token_file ? r.token_file->string() : ".token");
    case Report::Token::None:
      return "none: run `tarrydex login`";
    case Report::Token::Unreadable:
      return "unreadable: " + safe(r.token_error.value_or(""));
  }
  // Each enumerator returns above. As there is no default case, a compiler that checks switches
  // can point out a newly added one.
  return {};
}

std::string service_line(const Output& out, const Report& r) {
  const std::string why = safe(r.service_error.value_or(""));
  switch (r.service) {
    case Report::Service::NotAsked:
      return r.token == Report::Token::None ? "not asked: no token" : "not asked: the token cannot be read";
    case Report::Service::Accepted:
      return out.success_mark() + (r.account && r.account_name
                                       ? fmt::format(" accepts the token: account {} <{}>",
                                                     text::neutralize_controls(*r.account_name),
                                                     text::neutralize_controls(r.account_email.value_or("")))
                                   : r.account
                                       ? fmt::format(" accepts the token: account {}", *r.account)
                                       : std::string(" accepts the token: account unknown (no ideas yet)"));
    case Report::Service::Rejected:
      return out.notice_mark() + " rejects the token: run `tarrydex login` again";
    case Report::Service::Offline:
      return out.notice_mark() + " offline: " + why;
    case Report::Service::Failed:
      return out.notice_mark() + " " + why;
  }
  return {};
}

std::string cache_line(const Report& r) {
  const std::string path = r.cache_path ? safe(r.cache_path->string()) : std::string();
  switch (r.cache) {
    case Report::CacheState::None:
      return "none yet (" + path + ")";
    case Report::CacheState::Unreadable:
      return (path.empty() ? "" : path + ": ") + "unreadable: " + safe(r.cache_error.value_or(""));
    case Report::CacheState::Present: {
      const std::size_t n = r.cached_ideas.value_or(0);
      return fmt::format("{}: {} {}, {}{}", path, n, n == 1 ? "idea" : "ideas",
                         r.last_sync ? "last sync " + *r.last_sync : std::string("never synced"),
                         r.cache_disk_full ? "; no space left on the device: writes to the cache fail" : "");
    }
  }
  return {};
}

std::string release_line(const Report& r) {
  if (!r.latest_known)
    return fmt::format("{}; the latest release is not known yet (`tarrydex update --check` asks)", r.version);
  if (r.update_available.value_or(false)) {
    return fmt::format("{}; {} is available: run `tarrydex update`", r.version, safe(*r.latest_known));
  }
  return fmt::format("{}; up to date (latest known: {})", r.version, safe(*r.latest_known));
}

std::string as_text(const Output& out, const Report& r) {
  const LabelledLine lines[] = {
      {"API URL", url_line(r)}, {"Token", token_line(r)},     {"Service", service_line(out, r)},
      {"Cache", cache_line(r)}, {"Version", release_line(r)},
  };
  return labelled_lines(out, lines);
}

// ---- JSON ----

// JSON text must be UTF-8: a path or a message with other bytes keeps the
// rest, with U+FFFD for those.
std::string utf8(std::string_view s) {
  if (text::is_valid_utf8(s)) return std::string(s);
  std::string out;
  text::for_each_code_point(s, [&](char32_t cp, std::size_t, std::size_t) { text::append_utf8(out, cp); });
  return out;
}

// The names of each state in JSON, in the order of its enumeration.
constexpr std::array<std::string_view, 3> kSourceNames = {"default", "environment", "file"};
constexpr std::array<std::string_view, 4> kTokenNames = {"none", "keyring", "file", "unreadable"};
constexpr std::array<std::string_view, 5> kServiceNames = {"not_asked", "accepted", "rejected", "offline",
                                                           "failed"};
constexpr std::array<std::string_view, 3> kCacheNames = {"present", "none", "unreadable"};

template <std::size_t N, class Enum>
std::string_view name_of(const std::array<std::string_view, N>& names, Enum value) {
  // `Token::File` has the value 2 and gives "file". With `at`, a value beyond the names throws
  // instead of reading past the array, but names in the wrong order would go unnoticed.
  return names.at(static_cast<std::size_t>(value));
}

// One member's value; what is not known is null.
using JsonValue = std::variant<std::nullptr_t, std::string, std::int64_t, bool>;

JsonValue text_value(std::string_view s) { return utf8(s); }
JsonValue opt_text_value(const std::optional<std::string>& s) {
  return s ? JsonValue(utf8(*s)) : JsonValue(nullptr);
}
JsonValue path_value(const std::optional<std::filesystem::path>& p) {
  return p ? JsonValue(utf8(p->string())) : JsonValue(nullptr);
}
template <class Integer>
JsonValue number_value(const std::optional<Integer>& n) {
  return n ? JsonValue(static_cast<std::int64_t>(*n)) : JsonValue(nullptr);
}
JsonValue bool_value(std::optional<bool> b) { return b ? JsonValue(*b) : JsonValue(nullptr); }

// The members of `status --json` in their order, "object.member" for a
// member of an object: what the JSON holds, and what the help and the
// manual page say of it (docs/reference.md's table is checked against it).
struct JsonField {
  std::string_view key;
  // Its words in the help; none for a key that needs none.
  std::string_view meaning;
  // Named on the help line of the key before it, as "token.file, token.error".
  bool same_line;
  JsonValue (*value)(const Report&);
};
constexpr JsonField kJsonFields[] = {
    {"version", "the program's version", false, [](const Report& r) { return text_value(r.version); }},
    {"api.url", "", false, [](const Report& r) { return text_value(r.api_url); }},
    {"api.source", "environment, file or default", false,
     [](const Report& r) { return text_value(name_of(kSourceNames, r.api_url_source)); }},
    {"api.config_file", "the file, when it gave the URL", false,
     [](const Report& r) { return path_value(r.config_file); }},
    {"token.place", "keyring, file, none or unreadable", false,
     [](const Report& r) { return text_value(name_of(kTokenNames, r.token)); }},
    {"token.file", "", false, [](const Report& r) { return path_value(r.token_file); }},
    {"token.error", "", true, [](const Report& r) { return opt_text_value(r.token_error); }},
    {"service.state", "accepted, rejected, offline, failed or not_asked", false,
     [](const Report& r) { return text_value(name_of(kServiceNames, r.service)); }},
    {"service.account", "the user id of the ideas listed", false,
     [](const Report& r) { return number_value(r.account); }},
    {"service.account_name", "", false, [](const Report& r) { return opt_text_value(r.account_name); }},
    {"service.account_email", "", true, [](const Report& r) { return opt_text_value(r.account_email); }},
    {"service.error", "", false, [](const Report& r) { return opt_text_value(r.service_error); }},
    {"cache.path", "", false, [](const Report& r) { return path_value(r.cache_path); }},
    {"cache.state", "present, none or unreadable", false,
     [](const Report& r) { return text_value(name_of(kCacheNames, r.cache)); }},
    {"cache.ideas", "", false, [](const Report& r) { return number_value(r.cached_ideas); }},
    {"cache.last_sync", "", true, [](const Report& r) { return opt_text_value(r.last_sync); }},
    {"cache.error", "", true, [](const Report& r) { return opt_text_value(r.cache_error); }},
    {"release.latest_known", "the version `update` saw last", false,
     [](const Report& r) { return opt_text_value(r.latest_known); }},
    {"release.update_available", "", false, [](const Report& r) { return bool_value(r.update_available); }},
    {"logged_in", "true exactly when the exit status is 0", false,
     [](const Report& r) { return JsonValue(r.logged_in()); }},
};

void write_value(json::Writer& w, const JsonValue& v) {
  std::visit(
      [&w](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          w.null();
        } else if constexpr (std::is_same_v<T, std::string>) {
          w.text(x);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          w.integer(x);
        } else {
          w.boolean(x);
        }
      },
      v);
}

std::string as_json(const Report& r) {
  std::string out;
  json::Writer w(out, /*pretty=*/true);
  w.begin_object();
  std::string_view open;  // the object whose members are being written
  for (const JsonField& f : kJsonFields) {
    const auto dot = f.key.find('.');
    const std::string_view object = dot == std::string_view::npos ? std::string_view() : f.key.substr(0, dot);
    if (object != open) {
      if (!open.empty()) w.end_object();
      if (!object.empty()) w.key(object).begin_object();
      open = object;
    }
    w.key(object.empty() ? f.key : f.key.substr(dot + 1));
    write_value(w, f.value(r));
  }
  if (!open.empty()) w.end_object();
  w.end_object();
  return out + "\n";
}

}  // namespace

std::string labelled_lines(const Output& out, std::span<const LabelledLine> lines) {
  std::size_t longest = 0;
  for (const auto& line : lines) longest = std::max(longest, line.first.size());
  std::string text;
  for (const auto& [label, value] : lines) {
    text += out.paint(styles::kBold, fmt::format("{}:", label));
    text.append(longest + 2 - label.size(), ' ');
    text += value + "\n";
  }
  return text;
}

std::vector<std::string_view> status_json_keys() {
  std::vector<std::string_view> keys;
  for (const JsonField& f : kJsonFields) keys.push_back(f.key);
  return keys;
}

std::string_view status_after_help() {
  static const std::string text = [] {
    std::string t =
        "Asks the service once (GET /ideas) whether it accepts the stored token, and\n"
        "changes nothing: a rejected token is reported, not deleted, and the token\n"
        "itself is never shown. Exit status 0 when a token is stored and the service\n"
        "accepts it, 1 otherwise.\n"
        "\n"
        "With --json, one object (what is not known is null):";
    for (const JsonField& f : kJsonFields) {
      if (f.same_line) {
        t += fmt::format(", {}", f.key);
      } else if (f.meaning.empty()) {
        t += fmt::format("\n  {}", f.key);
      } else {
        t += fmt::format("\n  {:<26}{}", f.key, f.meaning);
      }
    }
    return t;
  }();
  return text;
}

Status run_status(const StatusOptions& o, Context& ctx) {
  const Report r = gather(ctx);
  // Printed before the outcome is decided, so a failing run shows the full report too, in either
  // form.
  ctx.out.print(o.json ? as_json(r) : as_text(ctx.out, r));
  // A script asks "am I logged in?": the screen has said why not.
  if (!r.logged_in()) return Error::already_told("Not logged in, or the token is not accepted");
  return {};
}

}  // namespace tarrydex::cli
