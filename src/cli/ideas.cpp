// The idea commands: list, search, show, done and export. Each reads the
// token, opens the cache, asks the service once, writes what it received into
// the cache, and falls back to the cache when the service cannot answer.
#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>

#include "api/client.hpp"
#include "auth/token_store.hpp"
#include "cache/cache.hpp"
#include "cli/commands.hpp"
#include "cli/ideas_format.hpp"
#include "core/text.hpp"
#include "focus_score.hpp"
#include "markdown/markdown.hpp"

namespace tarrydex::cli::ideas {

namespace {

constexpr TextStyle kNoticeText{Color::Yellow, false, false, false};

Result<ApiClient> get_client(const std::string& base_url) {
  auto token = tarrydex::auth::get_token();
  if (!token) return std::move(token).error();
  if (!token->has_value()) return Error("Not logged in. Run `tarrydex login` first.");
  return ApiClient::create(base_url, std::move(**token));
}

// An expired session deletes the token and tells the user; the command then
// ends successfully.
bool handle_api_error(const Error& error, const Output& out) {
  if (!error.is_api(ApiErrorKind::Unauthorized)) return false;
  (void)tarrydex::auth::delete_token();
  out.err(fmt::format("{} Session expired. Please run `tarrydex login` again.\n", out.bang()));
  return true;
}

void offline_notice(const Output& out, std::string_view text) {
  out.err(fmt::format("{} {}\n", out.bang(), out.paint(kNoticeText, text)));
}

std::optional<Cache> open_cache() {
  auto cache = Cache::open();
  if (!cache) return std::nullopt;
  return std::move(cache).value();
}

void remember(std::optional<Cache>& cache, const std::vector<Idea>& ideas) {
  if (cache) (void)cache->upsert_ideas(ideas);
}

// What a fetch produced: the data, whether it came from the cache, or that
// the session expired and the command is over.
template <class T>
struct Fetched {
  T data{};
  bool offline = false;
  bool session_expired = false;
};

using Sink = std::function<void(Idea&&)>;

// The listing of list and search: from the service, else (for any failure
// but an expired session) the cache's answer when it has one; either way the
// ideas that `wanted` accepts go to `top`, which keeps only what will be
// shown. What the service sends is written into the cache as it is read, in
// one batch that is kept only when the whole answer could be read.
Result<Fetched<std::vector<Idea>>> fetch_list(
    const std::string& base_url, const Output& out,
    const std::function<Status(ApiClient&, const Sink&)>& online,
    const std::function<Result<std::vector<Idea>>(Cache&)>& fallback,
    const std::function<bool(const Idea&)>& wanted, TopIdeas top) {
  auto client = get_client(base_url);
  if (!client) return std::move(client).error();
  auto cache = open_cache();
  Fetched<std::vector<Idea>> f;
  std::optional<Cache::Writer> writer;
  bool writer_tried = false;
  Status got = online(*client, [&](Idea&& idea) {
    if (cache && !writer_tried) {
      writer_tried = true;
      if (auto w = cache->begin_upsert()) writer.emplace(std::move(w).value());
    }
    if (writer) (void)writer->add(idea);
    if (wanted(idea)) top.offer(std::move(idea));
  });
  if (got) {
    if (writer) (void)writer->commit();
    f.data = top.take();
    return f;
  }
  writer.reset();  // drops the batch
  top.clear();
  if (handle_api_error(got.error(), out)) {
    f.session_expired = true;
    return f;
  }
  if (!cache) return std::move(got).error();
  auto cached = fallback(*cache);
  if (!cached) return std::move(cached).error();
  if (cached->empty()) return std::move(got).error();
  for (Idea& idea : *cached) {
    if (wanted(idea)) top.offer(std::move(idea));
  }
  f.data = top.take();
  f.offline = true;
  return f;
}

// One idea from the service by uuid or prefix, else from the cache.
Result<Fetched<Idea>> fetch_one(ApiClient& client, std::optional<Cache>& cache, const std::string& uuid,
                                const Output& out, bool for_export) {
  Fetched<Idea> f;
  auto online = client.show_idea(uuid);
  if (online) {
    f.data = std::move(online).value();
    remember(cache, {f.data});
    return f;
  }
  if (handle_api_error(online.error(), out)) {
    f.session_expired = true;
    return f;
  }
  if (!cache) return std::move(online).error();
  auto cached = cache->get_idea(uuid);
  if (!cached) return std::move(cached).error();
  if (!cached->has_value()) {
    if (for_export) return Error("Idea not found in cache");
    return std::move(online).error();
  }
  f.data = std::move(**cached);
  f.offline = true;
  return f;
}

}  // namespace

Status list(const std::string& base_url, std::size_t limit, bool json, bool hide_done, SortOrder sort) {
  const Output out = Output::standard();
  auto fetched = fetch_list(
      base_url, out, [](ApiClient& c, const Sink& each) { return c.list_ideas(each); },
      [](Cache& c) { return c.get_all_ideas(); }, [&](const Idea& i) { return !(hide_done && i.is_done()); },
      TopIdeas(sort, limit));
  if (!fetched) return std::move(fetched).error();
  if (fetched->session_expired) return {};
  const std::vector<Idea>& ideas = fetched->data;

  if (json) {
    out.out(to_json_pretty(ideas) + "\n");
    return {};
  }
  if (fetched->offline) offline_notice(out, "offline — showing cached data");
  if (ideas.empty()) {
    out.out("No ideas found.\n");
    return {};
  }
  out.out(fmt::format("{}\n\n{} ideas. Use `tarrydex show <uuid>` to view details.\n", ideas_table(ideas),
                      ideas.size()));
  return {};
}

Status search(const std::string& base_url, std::string query, std::size_t limit, bool json) {
  const Output out = Output::standard();
  auto fetched = fetch_list(
      base_url, out, [&](ApiClient& c, const Sink& each) { return c.search_ideas(query, each); },
      [&](Cache& c) { return c.search_ideas(query); }, [](const Idea&) { return true; },
      TopIdeas(std::nullopt, limit));  // the first matches, in the order received
  if (!fetched) return std::move(fetched).error();
  if (fetched->session_expired) return {};
  const std::vector<Idea>& ideas = fetched->data;

  if (json) {
    out.out(to_json_pretty(ideas) + "\n");
    return {};
  }
  if (fetched->offline) offline_notice(out, "offline — searching cached data");
  if (ideas.empty()) {
    out.out(fmt::format("No ideas found for \"{}\".\n", text::neutralize_controls(query)));
    return {};
  }
  out.out(fmt::format("{}\n\n{} results for \"{}\".\n", ideas_table(ideas), ideas.size(),
                      text::neutralize_controls(query)));
  return {};
}

Status show(const std::string& base_url, std::string uuid, bool markdown, bool json) {
  const Output out = Output::standard();
  auto client = get_client(base_url);
  if (!client) return std::move(client).error();
  auto cache = open_cache();
  auto fetched = fetch_one(*client, cache, uuid, out, false);
  if (!fetched) return std::move(fetched).error();
  if (fetched->session_expired) return {};
  const Idea& idea = fetched->data;
  if (json) {
    out.out(to_json_pretty(idea) + "\n");
  } else if (markdown) {
    out.out(idea_to_markdown(idea));
  } else {
    if (fetched->offline) offline_notice(out, "offline — showing cached data");
    out.out(idea_page(idea, out));
  }
  return {};
}

Status done(const std::string& base_url, std::string uuid, bool json) {
  const Output out = Output::standard();
  auto client = get_client(base_url);
  if (!client) return std::move(client).error();
  auto cache = open_cache();
  std::string resolved = uuid;
  if (cache) {
    auto found = cache->get_idea(uuid);
    if (!found) return std::move(found).error();
    if (found->has_value()) resolved = (*found)->uuid();
  }
  auto toggled = client->toggle_complete(resolved);
  if (!toggled) {
    if (handle_api_error(toggled.error(), out)) return {};
    return std::move(toggled).error();
  }
  const Idea& idea = *toggled;
  remember(cache, {idea});
  if (json) {
    out.out(to_json_pretty(idea) + "\n");
    return {};
  }
  const std::string label =
      text::neutralize_controls(truncate(idea.summary_title() ? *idea.summary_title() : idea.content(), 60));
  if (idea.is_done()) {
    out.out(fmt::format("{} Marked as done: {}\n", out.check(), label));
  } else {
    out.out(fmt::format("{} Unmarked: {}\n", out.ballot(), label));
  }
  return {};
}

Status export_idea(const std::string& base_url, std::string uuid, std::optional<std::string> output) {
  const Output out = Output::standard();
  auto client = get_client(base_url);
  if (!client) return std::move(client).error();
  auto cache = open_cache();
  auto fetched = fetch_one(*client, cache, uuid, out, true);
  if (!fetched) return std::move(fetched).error();
  if (fetched->session_expired) return {};
  const std::string document = idea_to_markdown(fetched->data);
  const std::string path = output ? *output : export_file_name(fetched->data);

  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return Error(os_error_text(errno));
  const bool written = std::fwrite(document.data(), 1, document.size(), f) == document.size();
  const int write_errno = errno;
  if (std::fclose(f) != 0 || !written) return Error(os_error_text(written ? errno : write_errno));
  out.out(fmt::format("{} Exported to {}\n", out.check(), text::neutralize_controls(path)));
  return {};
}

}  // namespace tarrydex::cli::ideas
