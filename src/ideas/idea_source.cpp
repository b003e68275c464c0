/*
 * Gets ideas from the service, writes what arrives into the cache and reads the cache when a
 * request fails, with Rules deciding how the flow varies. `list` and `search` pass their request
 * to the `_with` forms, which fill in a Listing and meet in `listing`; there an Intake hands the
 * ideas received to a cache batch and to `keep`. `show_with` and `toggle_with` handle a single
 * idea and store it through `remember`. A service error goes to `ends_session` first, and the
 * cache or `failed` follows only if that declines. Errors from cache writes are dropped, so they
 * do not change the call's answer.
 */
#include "ideas/idea_source.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/text.hpp"

namespace tarrydex::ideas {

// Fails if the token cannot be read, if none is stored, or if the client cannot be made. A cache
// that will not open is no failure: the source is built with an empty optional, which the methods
// check before use.
Result<IdeaSource> IdeaSource::open(Context& ctx, Rules rules) {
  auto found = ctx.tokens.find();
  if (!found) return std::move(found).error();
  if (!found->has_value()) return Error("Not logged in. Run `tarrydex login` first.");
  if (ctx.debug) {
    const auth::FoundToken& where = **found;
    ctx.debug(where.place == auth::TokenPlace::Keyring
                  ? std::string("debug: token from the keyring (Secret Service)\n")
                  : fmt::format("debug: token from the file {}\n",
                                text::neutralize_controls(where.file ? where.file->string() : "")));
  }
  auto client = api::ApiClient::create(ctx.base_url, std::move((*found)->token), ctx.transport);
  if (!client) return std::move(client).error();
  // Only once a client exists: without a stored token not even cached data
  // is shown.
  auto cache = ctx.open_cache();
  if (ctx.debug) {
    // The path is worked out apart from opening the cache, so it can be named even when the open
    // failed.
    const auto file = cache::Cache::file_path(ctx.dirs.cache);
    const std::string path = file ? file->string() : std::string("(no cache folder)");
    ctx.debug(fmt::format("debug: cache {}{}\n", text::neutralize_controls(path),
                          cache ? "" : " (could not be opened)"));
  }
  return IdeaSource(ctx, std::move(client).value(), std::move(cache), rules);
}

// Keeps the address of `ctx`, so the Context must outlive this object.
IdeaSource::IdeaSource(Context& ctx, api::ApiClient client, std::optional<cache::Cache> cache, Rules rules)
    : ctx_(&ctx), client_(std::move(client)), cache_(std::move(cache)), rules_(rules) {}

template <class T>
Fetched<T> IdeaSource::failed(Error service_error, std::optional<Error> error) {
  Fetched<T> f;
  f.outcome = Outcome::Failed;
  // Copied, not moved, when it stands in for `error`: the next line still needs `service_error`.
  f.error = error ? std::move(*error) : service_error;
  f.service_error = std::move(service_error);
  return f;
}

// Returning false leaves `f` untouched, and the caller goes on to its own fallback. Under
// Rules::application() that happens for a rejected token too, so the cache may still answer and
// `service_error` carries the rejection.
template <class T>
bool IdeaSource::ends_session(Fetched<T>& f, const Error& e) {
  if (!rules_.forget_rejected_token || !e.is_api(ApiErrorKind::Unauthorized)) return false;
  // Only the token that was sent: a good one in the other place stays. The
  // message is the same whether or not this worked.
  if (const auto& sent = client_.token()) (void)ctx_->tokens.forget(*sent);
  const Output& out = ctx_->out;
  out.print_err(
      fmt::format("{} Session expired. Please run `tarrydex login` again.\n", out.err_notice_mark()));
  f.outcome = Outcome::SessionEnded;
  f.service_error = e;
  // A script must be able to tell that nothing was done; the user has been
  // told why already.
  f.error = Error::already_told("Session expired");
  return true;
}

void IdeaSource::remember(const Idea& idea) {
  if (!cache_) return;
  if (auto writer = cache_->begin_upsert()) {
    (void)writer->add(idea);
    (void)writer->commit();
  }
}

namespace {

// Streams one listing answer into the cache (one batch, kept only when the
// whole answer was read) and into `keep`.
class Intake {
 public:
  Intake(std::optional<cache::Cache>* cache, domain::TopIdeas& keep,
         const std::function<bool(const Idea&)>& wanted)
      : cache_(cache), keep_(keep), wanted_(wanted) {}

  void operator()(Idea&& idea) {
    // The batch is opened with the first idea, so an answer without ideas starts none. The flag
    // keeps a failed begin_upsert from being tried again for each later idea.
    if (*cache_ && !writer_tried_) {
      writer_tried_ = true;
      if (auto w = (*cache_)->begin_upsert()) writer_.emplace(std::move(w).value());
    }
    // The cache gets the idea before `wanted_` is asked, so a filter narrows what is returned and
    // not what is stored. This must also come before the move into `keep_`.
    if (writer_) (void)writer_->add(idea);
    // `listing` uses these ids as the accounts whose cached ideas may stay: ideas of users 7, 7
    // and 9 give {7, 9}.
    if (std::find(accounts_.begin(), accounts_.end(), idea.user_id()) == accounts_.end()) {
      accounts_.push_back(idea.user_id());
    }
    if (!wanted_ || wanted_(idea)) keep_.offer(std::move(idea));
  }
  // The userIds of the ideas received, each once.
  const std::vector<std::int64_t>& accounts() const { return accounts_; }
  void commit() {
    if (writer_) (void)writer_->commit();
  }
  // Drops the batch and whatever was kept.
  void discard() {
    writer_.reset();
    // A partly read answer must not mix with the cached ideas that `listing` offers to the same
    // `keep` next.
    keep_.clear();
  }

 private:
  std::optional<cache::Cache>* cache_;
  domain::TopIdeas& keep_;
  // Held by reference, like `keep_`, so both must outlive the Intake.
  const std::function<bool(const Idea&)>& wanted_;
  std::optional<cache::Cache::Writer> writer_;
  bool writer_tried_ = false;
  std::vector<std::int64_t> accounts_;
};

// Limits the entries listed, not the count: of 13 matches ten are listed, followed by "and 3
// more".
constexpr std::size_t kCandidatesShown = 10;

// How many bytes of each uuid tell the listed ones apart: the usual eight,
// more when some share a longer beginning (the user may have typed eight).
std::size_t distinguishing_length(const std::vector<cache::Cache::PrefixMatch>& sorted) {
  std::size_t length = 8;
  // Comparing neighbours is enough because the uuids are sorted: the longest beginning an entry
  // shares is with one next to it. For "abcdef123" and "abcdef124" `shared` is 8, so nine bytes
  // are shown.
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const std::string& a = sorted[i - 1].uuid;
    const std::string& b = sorted[i].uuid;
    const auto shared =
        static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
    length = std::max(length, shared + 1);
  }
  return length;
}

// The candidate's title on one line, cut to fifty characters.
std::string candidate_title(const Result<Idea>& idea) {
  // A row that could not be read gives an empty title, and its uuid is still listed.
  if (!idea) return {};
  const auto summary = idea->summary_title();
  std::string title(summary ? *summary : idea->content());
  std::replace_if(
      title.begin(), title.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  constexpr std::size_t kMax = 50;
  // Asking for one character more than fits shows whether the title is too long: 50 characters
  // come back whole, while 51 become the first 47 and three dots.
  if (text::first_chars(title, kMax + 1).size() == title.size()) return title;
  return std::string(text::first_chars(title, kMax - 3)) + "...";
}

// The failure for a prefix that several cached ideas begin with: how many,
// and the first of them, each by as much of its uuid as tells it from the
// others, and its title.
Error ambiguous_prefix(std::string_view prefix, const cache::Cache::PrefixMatches& matches) {
  std::string message = fmt::format(
      "{} cached ideas begin with \"{}\"; type more of the uuid to pick one:", matches.total, prefix);
  // Measured over the listed matches only; those counted under "more" may share a beginning shown
  // here.
  const std::size_t shown = distinguishing_length(matches.first);
  for (const cache::Cache::PrefixMatch& m : matches.first) {
    message += fmt::format("\n  {}  {}", std::string_view(m.uuid).substr(0, shown), candidate_title(m.idea));
  }
  if (matches.total > matches.first.size()) {
    message += fmt::format("\n  and {} more", matches.total - matches.first.size());
  }
  return Error(std::move(message));
}

}  // namespace

void forget_other_accounts(Context& ctx, const api::User& user) {
  if (auto cache = ctx.open_cache()) {
    (void)cache->forget_other_accounts({user.id});
    (void)cache->set_account({user.id, user.name, user.email});
  }
}

Fetched<std::vector<Idea>> IdeaSource::listing(const Listing& how, domain::TopIdeas& keep,
                                               const std::function<bool(const Idea&)>& wanted) {
  Fetched<std::vector<Idea>> f;
  std::optional<cache::Cache> no_cache;
  // With writing off, the Intake sees an empty optional and never opens a batch, while the
  // fallback below still reads `cache_`.
  Intake intake(how.write_to_cache ? &cache_ : &no_cache, keep, wanted);
  Status got = how.ask([&](Idea&& idea) { intake(std::move(idea)); });
  if (got) {
    // The batch is committed before other accounts are cleared. An answer without ideas names no
    // account to keep, so the clearing is then left out.
    intake.commit();
    // The service lists only the signed-in account's ideas: any other
    // account's ideas in the cache were left by an earlier login.
    if (cache_ && how.whole_list && !intake.accounts().empty()) {
      (void)cache_->forget_other_accounts(intake.accounts());
    }
    if (cache_ && how.record_sync_time) (void)cache_->set_last_synced();
    f.outcome = Outcome::Fresh;
    f.data = keep.take();
    return f;
  }
  intake.discard();
  Error e = std::move(got).error();
  if (ends_session(f, e)) return f;
  if (!cache_) return failed<std::vector<Idea>>(std::move(e));
  auto cached = how.from_cache(*cache_);
  // `error` becomes the cache's failure, while `service_error` still tells why the cache was
  // asked.
  if (!cached) return failed<std::vector<Idea>>(std::move(e), std::move(cached).error());
  // With nothing cached, a list, or a search under Rules::commands(), ends with the service's
  // error. Under Rules::application() a search goes on and returns Cached with no ideas.
  if (cached->empty() && !how.empty_cache_answers) return failed<std::vector<Idea>>(std::move(e));
  // Rows are stored unfiltered, so `wanted` has to be applied again.
  for (Idea& idea : *cached) {
    if (!wanted || wanted(idea)) keep.offer(std::move(idea));
  }
  f.outcome = Outcome::Cached;
  f.data = keep.take();
  f.service_error = std::move(e);
  return f;
}

Fetched<std::vector<Idea>> IdeaSource::list(domain::TopIdeas keep,
                                            const std::function<bool(const Idea&)>& wanted) {
  return list_with([this](const api::ApiClient::Each& each) { return client_.list_ideas(each); },
                   std::move(keep), wanted);
}

Fetched<std::vector<Idea>> IdeaSource::list_with(const AskIdeas& ask, domain::TopIdeas keep,
                                                 const std::function<bool(const Idea&)>& wanted) {
  // The only Listing with `whole_list` set, so no other flow clears other accounts' ideas.
  const Listing how{.ask = ask,
                    .from_cache = [](cache::Cache& c) { return c.get_all_ideas(); },
                    .write_to_cache = true,
                    .record_sync_time = rules_.record_sync_time,
                    .empty_cache_answers = false,
                    .whole_list = true};
  return listing(how, keep, wanted);
}

Fetched<std::vector<Idea>> IdeaSource::search(const std::string& query, domain::TopIdeas keep,
                                              const std::function<bool(const Idea&)>& wanted) {
  return search_with(
      query, [&](const api::ApiClient::Each& each) { return client_.search_ideas(query, each); },
      std::move(keep), wanted);
}

// `query` is used here for the cache lookup alone. It must be the one `ask` sends, or the fallback
// would answer a different search.
Fetched<std::vector<Idea>> IdeaSource::search_with(const std::string& query, const AskIdeas& ask,
                                                   domain::TopIdeas keep,
                                                   const std::function<bool(const Idea&)>& wanted) {
  // A search brings back only its matches, so it neither counts as a sync nor clears other
  // accounts.
  const Listing how{.ask = ask,
                    .from_cache = [&](cache::Cache& c) { return c.search_ideas(query); },
                    .write_to_cache = rules_.cache_search_results,
                    .record_sync_time = false,
                    .empty_cache_answers = rules_.cache_answers_every_failed_search,
                    .whole_list = false};
  return listing(how, keep, wanted);
}

Fetched<Idea> IdeaSource::show(const std::string& uuid, std::optional<std::string> missing_in_cache) {
  return show_with(
      uuid, [&] { return client_.show_idea(uuid); }, std::move(missing_in_cache));
}

Fetched<Idea> IdeaSource::show_with(const std::string& uuid, const AskIdea& ask,
                                    std::optional<std::string> missing_in_cache) {
  Fetched<Idea> f;
  auto online = ask();
  if (online) {
    remember(*online);
    f.outcome = Outcome::Fresh;
    f.data = std::move(online).value();
    return f;
  }
  Error e = std::move(online).error();
  if (ends_session(f, e)) return f;
  if (!cache_) return failed<Idea>(std::move(e));
  // `total` counts all the matches even when `first` is cut at the limit, which is why the
  // branches below test `total`.
  auto cached = cache_->ideas_with_prefix(uuid, kCandidatesShown);
  if (!cached) return failed<Idea>(std::move(e), std::move(cached).error());
  if (cached->total == 0) {
    if (missing_in_cache) return failed<Idea>(std::move(e), Error(std::move(*missing_in_cache)));
    return failed<Idea>(std::move(e));
  }
  // Any one of several would be a guess, shown as if it were the idea asked for.
  if (cached->total > 1) return failed<Idea>(std::move(e), ambiguous_prefix(uuid, *cached));
  // Exactly one match is left at this point, so `first` has an entry to take. The row was found by
  // its uuid but may still be unreadable, hence the check that follows.
  Result<Idea>& idea = cached->first.front().idea;
  if (!idea) return failed<Idea>(std::move(e), std::move(idea).error());
  f.outcome = Outcome::Cached;
  f.data = std::move(idea).value();
  f.service_error = std::move(e);
  return f;
}

Fetched<Idea> IdeaSource::toggle(const std::string& uuid, bool resolve_prefix) {
  Fetched<Idea> f;
  std::string resolved = uuid;
  if (resolve_prefix && cache_) {
    auto found = cache_->unique_uuid_with_prefix(uuid);
    if (!found) {
      // The outcome stays at its default, Failed, and `service_error` stays empty because no
      // request was sent.
      f.error = std::move(found).error();
      return f;
    }
    if (*found) resolved = std::move(**found);
  }
  // The lambda holds `resolved` by reference, which works because toggle_with calls it before
  // returning.
  return toggle_with([&] { return client_.toggle_complete(resolved); });
}

// A failed change is not answered from the cache: a cached copy could not show that the service
// made it.
Fetched<Idea> IdeaSource::toggle_with(const AskIdea& ask) {
  Fetched<Idea> f;
  auto toggled = ask();
  if (!toggled) {
    Error e = std::move(toggled).error();
    if (ends_session(f, e)) return f;
    return failed<Idea>(std::move(e));
  }
  // Stores the idea as the service returned it, so later cached reads can show the new state. It
  // has to precede the move below.
  remember(*toggled);
  f.outcome = Outcome::Fresh;
  f.data = std::move(toggled).value();
  return f;
}

std::vector<Idea> IdeaSource::cached_ideas() const {
  if (!cache_) return {};
  auto all = cache_->get_all_ideas(/*quiet=*/true);
  return all ? std::move(all).value() : std::vector<Idea>{};
}

std::optional<std::string> IdeaSource::last_synced_age_text() const {
  if (!cache_) return std::nullopt;
  return cache_->last_synced_age_text(ctx_->clock.now());
}

}  // namespace tarrydex::ideas
