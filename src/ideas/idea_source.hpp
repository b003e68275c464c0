// The one way the idea commands and the full-screen application get and
// change ideas: the service first; what it sends is written into the cache;
// when it cannot answer, the cache does, and the answer says it came from
// there. Where the command line and the application differ, the difference
// is one of the Rules, not a second copy of the flow.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "cache/cache.hpp"
#include "context/context.hpp"
#include "core/result.hpp"
#include "domain/focus_score.hpp"

namespace tarrydex::ideas {

// What an answer from the cache says of itself.
inline constexpr std::string_view kShowingCached = "offline — showing cached data";
inline constexpr std::string_view kSearchingCached = "offline — searching cached data";

struct Rules {
  // A rejected token ends the call: the stored token is forgotten and the
  // user told to log in again. Otherwise it is a failure like any other.
  bool forget_rejected_token = true;
  // A search the service could not answer, for whatever reason, is
  // answered by the cache even when the cache finds nothing.
  bool cache_answers_every_failed_search = false;
  // What a search returns is written into the cache.
  bool cache_search_results = true;
  // A listing read whole records the time of the sync.
  bool record_sync_time = false;

  // The command line: sessions end on a rejected token, search results are
  // kept, no sync time.
  static Rules commands() { return {}; }
  // The application: a rejected token is shown, not forgotten; a failed
  // search always falls back; only listings are written, and they record
  // the sync time.
  static Rules application() {
    return {.forget_rejected_token = false,
            .cache_answers_every_failed_search = true,
            .cache_search_results = false,
            .record_sync_time = true};
  }
};

enum class Outcome {
  Fresh,         // the service answered
  Cached,        // the service did not; the cache did
  SessionEnded,  // the token was rejected and forgotten (commands only)
  Failed,        // nothing to show: see `error`
};

template <class T>
struct Fetched {
  Outcome outcome = Outcome::Failed;
  T data{};
  // Why the service did not answer (every outcome but Fresh).
  std::optional<Error> service_error;
  // For Failed: what the call ends with (the service's error, or the
  // cache's, or the caller's message for a missing cached idea). For
  // SessionEnded: an error whose report is empty, since the session
  // message has been shown.
  std::optional<Error> error;

  bool has_data() const { return outcome == Outcome::Fresh || outcome == Outcome::Cached; }
  bool offline() const { return outcome == Outcome::Cached; }
  // Whether the service rejected the token.
  bool unauthorized() const { return service_error && service_error->is_api(ApiErrorKind::Unauthorized); }
};

class IdeaSource {
 public:
  // The commands' start: the stored token (a failure to read it, or "Not
  // logged in. Run `tarrydex login` first."), a client, then the cache.
  static Result<IdeaSource> open(Context& ctx, Rules rules);
  IdeaSource(Context& ctx, api::ApiClient client, std::optional<cache::Cache> cache, Rules rules);

  // Every idea, each offered to `keep` if `wanted` accepts it; the cache
  // keeps the whole answer only when it could be read to its end. From the
  // cache (newest first) when the service fails and the cache has ideas.
  Fetched<std::vector<Idea>> list(domain::TopIdeas keep, const std::function<bool(const Idea&)>& wanted = {});
  // The matches of `query`, kept by `keep` in the order received.
  Fetched<std::vector<Idea>> search(const std::string& query, domain::TopIdeas keep,
                                    const std::function<bool(const Idea&)>& wanted = {});
  // One idea by uuid or prefix, passed on as typed. The cache answers only
  // for a text that exactly one cached uuid begins with (compared as in
  // `toggle`); when several do, the call fails with an error that lists
  // them. When neither the service nor the cache has it, the call fails
  // with the service's error, or with `missing_in_cache` when given.
  Fetched<Idea> show(const std::string& uuid, std::optional<std::string> missing_in_cache = std::nullopt);
  // Flips the idea's done state on the service. With `resolve_prefix`, a
  // text that exactly one cached uuid begins with (compared literally,
  // ASCII letters without regard to case) is sent as that uuid; any other
  // text is sent as typed. There is no cache fallback.
  Fetched<Idea> toggle(const std::string& uuid, bool resolve_prefix);

  // What the cache holds, newest first, for a screen to show while the
  // service is asked: none without a cache or when it cannot be read, and
  // no warning about unreadable rows, which belongs to the fallback read
  // after a failed call (it would otherwise be given twice).
  std::vector<Idea> cached_ideas() const;
  // The same flows with the service's part given: for the application's
  // loop, which starts a call's request itself and finishes the call when
  // its answer comes (ask then decodes that answer, see
  // api::ApiClient::request_for). The cache, the fallback and the session
  // rules are those of the calls above.
  using AskIdeas = std::function<Status(const api::ApiClient::Each&)>;
  using AskIdea = std::function<Result<Idea>()>;
  Fetched<std::vector<Idea>> list_with(const AskIdeas& ask, domain::TopIdeas keep,
                                       const std::function<bool(const Idea&)>& wanted = {});
  Fetched<std::vector<Idea>> search_with(const std::string& query, const AskIdeas& ask, domain::TopIdeas keep,
                                         const std::function<bool(const Idea&)>& wanted = {});
  Fetched<Idea> show_with(const std::string& uuid, const AskIdea& ask,
                          std::optional<std::string> missing_in_cache = std::nullopt);
  // A toggle of the uuid the request was made for (no prefix resolved).
  Fetched<Idea> toggle_with(const AskIdea& ask);

  // The age of the last sync, when the cache can tell.
  std::optional<std::string> last_synced_age_text() const;
  bool has_cache() const { return cache_.has_value(); }
  cache::Cache* cache() { return cache_ ? &*cache_ : nullptr; }
  api::ApiClient& client() { return client_; }

 private:
  // What list and search differ in; the flow is the same.
  struct Listing {
    std::function<Status(const api::ApiClient::Each&)> ask;
    std::function<Result<std::vector<Idea>>(cache::Cache&)> from_cache;
    bool write_to_cache;
    bool record_sync_time;
    bool empty_cache_answers;
    // The answer is every idea of the account (not a search).
    bool whole_list;
  };
  Fetched<std::vector<Idea>> listing(const Listing& how, domain::TopIdeas& keep,
                                     const std::function<bool(const Idea&)>& wanted);
  // A failed call's end: the session message, or the fallback's verdict.
  template <class T>
  bool ends_session(Fetched<T>& f, const Error& e);
  template <class T>
  static Fetched<T> failed(Error service_error, std::optional<Error> error = std::nullopt);
  void remember(const Idea& idea);

  Context* ctx_;
  api::ApiClient client_;
  std::optional<cache::Cache> cache_;
  Rules rules_;
};

// After a login as `user`: the cache keeps that account's ideas only, and
// its name and e-mail, for `status`. Quietly does nothing when the cache
// cannot be opened or changed.
void forget_other_accounts(Context& ctx, const api::User& user);

}  // namespace tarrydex::ideas
