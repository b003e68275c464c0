#include "tui/app.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "domain/focus_score.hpp"
#include "domain/markdown.hpp"

namespace tarrydex::tui {
namespace {

// What the status says after the user abandoned a wait for the service
// (Esc): the call failed, and the usual fallback tells what is shown.
constexpr const char* kCancelledCached = "Cancelled — showing cached data";
constexpr const char* kCancelledCachedResults = "Cancelled — showing cached results";
constexpr const char* kCancelled = "Cancelled";
// A toggle given up may have reached the service all the same: its outcome
// is unknown until the idea is read back.
constexpr const char* kToggleUnknown = "Toggle cancelled — state unknown, refreshing";
constexpr const char* kReadBackFailed = "Could not read the idea back — state unknown";
constexpr const char* kSessionExpired = "Session expired — run 'tarrydex login'";

const char* toggled_text(bool done) { return done ? "✓ Marked as done" : "☐ Unmarked"; }

template <class T>
bool cancelled(const ideas::Fetched<T>& got) {
  return got.service_error && got.service_error->is_cancelled();
}

}  // namespace

App App::create(Context& ctx, api::ApiClient client) {
  return App(ctx, ideas::IdeaSource(ctx, std::move(client), ctx.open_cache(), ideas::Rules::application()));
}

App::App(Context& c, ideas::IdeaSource s) : ctx(c), source(std::move(s)) {}

void App::sort() { domain::sort_ideas(ideas, sort_order, ctx.clock.now()); }

std::uint64_t App::list_fingerprint() const {
  // FNV-1a over each uuid, an end mark and its done state: cheap enough to
  // take for every wait that queues keys, even over thousands of ideas.
  std::uint64_t h = 14695981039346656037ull;
  const auto mix = [&h](unsigned char c) {
    h ^= c;
    h *= 1099511628211ull;
  };
  for (const Idea& idea : ideas) {
    for (char c : idea.uuid()) mix(static_cast<unsigned char>(c));
    mix(0);
    mix(idea.is_done() ? 1 : 2);
  }
  return h;
}

std::array<std::optional<std::string>, 2> App::selected_uuids() const {
  std::array<std::optional<std::string>, 2> out;
  for (Tab t : {Tab::Open, Tab::Done}) {
    const auto rows = filtered(t);
    if (const Cursor& sel = selected_in(t); sel.within(rows.size())) {
      out[static_cast<std::size_t>(t)] = std::string(ideas[rows[sel.at()]].uuid());
    }
  }
  return out;
}

void App::reselect(const std::array<std::optional<std::string>, 2>& uuids, bool reset_missing) {
  for (Tab t : {Tab::Open, Tab::Done}) {
    const auto& uuid = uuids[static_cast<std::size_t>(t)];
    const auto rows = uuid ? filtered(t) : std::vector<std::size_t>{};
    const auto at =
        std::find_if(rows.begin(), rows.end(), [&](std::size_t i) { return ideas[i].uuid() == *uuid; });
    if (at != rows.end()) {
      selected_in(t) = Cursor(static_cast<std::size_t>(at - rows.begin()));
    } else if (reset_missing) {
      selected_in(t).first();
    }
  }
}

void App::clamp_selections() {
  for (Tab t : {Tab::Open, Tab::Done}) selected_in(t).clamp(count_in(t));
}

void App::fetch_ideas() {
  auto got = source.list(domain::TopIdeas(std::nullopt, SIZE_MAX, ctx.clock.now()));
  // A refresh keeps each tab on the idea the user had selected there, so a
  // key typed meanwhile acts on the row they saw. Taken after the call: over
  // cached ideas, the user may have moved while it ran.
  const auto was_selected = selected_uuids();
  const auto was_shown = view.kind == View::Kind::Detail && view.index < ideas.size()
                             ? std::optional<std::string>(ideas[view.index].uuid())
                             : std::nullopt;
  // Cached ideas on screen during the first fetch do not make a failure a
  // retry's: the first failure is told as it always is.
  const bool first = std::exchange(syncing, false);
  const auto follow_shown = [&] {
    if (!was_shown) return;
    if (auto at = index_of(*was_shown)) {
      view = View::detail(*at);
    } else {
      view = View::list();
    }
  };
  if (got.outcome == ideas::Outcome::Fresh) {
    ideas = std::move(got.data);
    offline = false;
    session_expired = false;
    last_synced.reset();
    unsure.clear();
    sort();
    reselect(was_selected, /*reset_missing=*/true);
    follow_shown();
    status_message = fmt::format("{} ideas loaded", ideas.size());
    return;
  }
  session_expired = got.unauthorized();
  if (got.offline()) {
    const bool had_ideas = !first && !ideas.empty();
    ideas = std::move(got.data);
    offline = true;
    last_synced = source.last_synced_age_text();
    sort();
    reselect(was_selected, /*reset_missing=*/false);
    follow_shown();
    if (cancelled(got)) {
      status_message = kCancelledCached;
    } else if (had_ideas) {
      status_message =
          session_expired ? "Re-login required — run 'tarrydex login'" : "Could not connect — still offline";
    } else {
      status_message.reset();
    }
    return;
  }
  status_message = cancelled(got) ? kCancelled : "Failed to fetch ideas";
}

void App::start_loading() {
  pending = Pending::fetch();
  if (auto cached = source.cached_ideas(); !cached.empty()) {
    ideas = std::move(cached);
    sort();
    syncing = true;
    return;
  }
  loading = true;
}

bool App::run_pending() {
  const Pending work = std::exchange(pending, Pending{});
  switch (work.kind) {
    case Pending::Kind::None:
      return false;
    case Pending::Kind::Fetch:
      fetch_ideas();
      loading = false;
      break;
    case Pending::Kind::Toggle:
      // The first idea of that uuid: the list may have moved since the key.
      if (auto i = index_of(work.uuid)) toggle(*i);
      break;
    case Pending::Kind::ReadBack:
      read_back(work.uuid);
      break;
    case Pending::Kind::Search:
      run_search();
      break;
  }
  return true;
}

void App::toggle(std::size_t i) {
  if (i >= ideas.size()) return;
  std::string uuid(ideas[i].uuid());
  auto got = source.toggle(uuid, /*resolve_prefix=*/false);
  if (!got.has_data()) {
    if (got.unauthorized()) {
      status_message = kSessionExpired;
    } else if (cancelled(got)) {
      // The request may have been applied before it was given up: showing
      // the old state as fact would make the next `d` undo it unseen.
      status_message = kToggleUnknown;
      unsure.insert(uuid);
      pending = Pending::read_back(std::move(uuid));
    } else {
      status_message = fmt::format("Failed to toggle: {}", got.error->message());
    }
    return;
  }
  const bool done = got.data.is_done();
  ideas[i] = std::move(got.data);
  unsure.erase(uuid);
  last_toggled = std::move(uuid);
  clamp_selections();
  status_message = toggled_text(done);
}

void App::undo_toggle() {
  if (!last_toggled) {
    status_message = "Nothing to undo";
  } else if (index_of(*last_toggled)) {
    pending = Pending::toggle(*last_toggled);
  } else {
    // A refresh dropped it: there is no row to show the outcome in.
    status_message = "Cannot undo — idea no longer listed";
  }
}

void App::read_back(const std::string& uuid) {
  const auto at = index_of(uuid);
  if (!at) return;
  const auto it = ideas.begin() + static_cast<std::ptrdiff_t>(*at);
  // Only the service can tell: the cache still holds the state before the
  // toggle, so its fallback answer is no answer here.
  auto got = source.show(uuid);
  if (got.outcome != ideas::Outcome::Fresh) {
    status_message = got.unauthorized() ? kSessionExpired : kReadBackFailed;
    return;
  }
  const bool was_done = it->is_done();
  *it = std::move(got.data);
  unsure.erase(uuid);
  clamp_selections();
  const bool done = it->is_done();
  if (done != was_done) {
    last_toggled = uuid;
    status_message = toggled_text(done);
  } else {
    status_message = done ? "Toggle cancelled — still done" : "Toggle cancelled — still open";
  }
}

void App::run_search() {
  auto got = source.search(search_query, domain::TopIdeas(std::nullopt, SIZE_MAX, ctx.clock.now()));
  if (!got.has_data()) {
    status_message = cancelled(got) ? kCancelled : "Search failed";
    return;
  }
  search_results = std::move(got.data);
  // The answer replaces what the live filter found, even when it is empty.
  local_results.clear();
  search_selected.first();
  if (got.offline()) offline = true;
  if (cancelled(got)) status_message = kCancelledCachedResults;
}

void App::open_selected_result() {
  if (!search_selected.within(search_results.size())) return;
  const Idea& result = search_results[search_selected.at()];
  if (auto at = index_of(result.uuid())) {
    view = View::detail(*at);
  } else {
    ideas.insert(ideas.begin(), result);
    view = View::detail(0);
  }
  detail_scroll.first();
}

void App::copy_markdown(std::size_t i) {
  if (i >= ideas.size()) return;
  const std::string doc = domain::idea_to_markdown(ideas[i]);
  auto sent = clipboard ? clipboard->set_text(doc) : Result<Delivery>(Error("no clipboard"));
  if (!sent) {
    status_message = "Failed to copy to clipboard";
  } else if (*sent == Delivery::Confirmed) {
    status_message = "Copied markdown to clipboard";
  } else {
    // The terminal may well have ignored the escape; claim no more than was done.
    status_message = "Sent markdown to the terminal's clipboard";
  }
}

void App::request_retry() {
  const auto now = ctx.clock.monotonic();
  if (last_retry && now - *last_retry < std::chrono::seconds(3)) return;
  last_retry = now;
  status_message = "Retrying...";
  pending = Pending::fetch();
}

void App::cycle_sort() {
  sort_order = domain::next_sort_order(sort_order);
  sort();
  selected = {};
  status_message = fmt::format("Sort: {}", domain::sort_order_caps(sort_order));
}

}  // namespace tarrydex::tui
