#include "tui/app.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "ideas/focus_score.hpp"
#include "ideas/markdown.hpp"

namespace tarrydex::tui {
namespace {

// What the status says after the user abandoned a wait for the service
// (Esc): the call failed, and the usual fallback tells what is shown.
constexpr const char* kCancelledCached = "Cancelled — showing cached data";
constexpr const char* kCancelledCachedResults = "Cancelled — showing cached results";
constexpr const char* kCancelled = "Cancelled";
constexpr const char* kToggleCancelled = "Failed to toggle: cancelled";

template <class T>
bool cancelled(const ideas::Fetched<T>& got) {
  return got.service_error && got.service_error->is_cancelled();
}

}  // namespace

App App::create(Context& ctx, ApiClient client) {
  return App(ctx, ideas::IdeaSource(ctx, std::move(client), ctx.open_cache(), ideas::Rules::application()));
}

App::App(Context& c, ideas::IdeaSource s) : ctx(c), source(std::move(s)) {}

std::vector<std::size_t> App::filtered(Tab t) const {
  const bool want_done = t == Tab::Done;
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < ideas.size(); ++i) {
    if (ideas[i].is_done() == want_done) out.push_back(i);
  }
  return out;
}

std::optional<std::size_t> App::selected_idea_index() const {
  const auto rows = filtered(tab);
  const std::size_t sel = selected_in(tab);
  if (sel >= rows.size()) return std::nullopt;
  return rows[sel];
}

void App::sort() { sort_ideas(ideas, sort_order, ctx.clock.now()); }

void App::fetch_ideas() {
  auto got = source.list(TopIdeas(std::nullopt, SIZE_MAX, ctx.clock.now()));
  if (got.outcome == ideas::Outcome::Fresh) {
    ideas = std::move(got.data);
    offline = false;
    session_expired = false;
    last_synced.reset();
    sort();
    selected = {0, 0};
    status_message = fmt::format("{} ideas loaded", ideas.size());
    return;
  }
  session_expired = got.unauthorized();
  if (got.offline()) {
    const bool had_ideas = !ideas.empty();
    ideas = std::move(got.data);
    offline = true;
    last_synced = source.last_synced_age_text();
    sort();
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

void App::toggle(std::size_t i) {
  if (i >= ideas.size()) return;
  auto got = source.toggle(std::string(ideas[i].uuid()), /*resolve_prefix=*/false);
  if (!got.has_data()) {
    if (got.unauthorized()) {
      status_message = "Session expired — run 'tarrydex login'";
    } else if (cancelled(got)) {
      status_message = kToggleCancelled;
    } else {
      status_message = fmt::format("Failed to toggle: {}", got.error->message());
    }
    return;
  }
  const bool done = got.data.is_done();
  ideas[i] = std::move(got.data);
  std::size_t open_count = 0, done_count = 0;
  for (const Idea& idea : ideas) (idea.is_done() ? done_count : open_count) += 1;
  auto clamp = [](std::size_t sel, std::size_t n) { return n == 0 ? 0 : std::min(sel, n - 1); };
  selected_in(Tab::Open) = clamp(selected_in(Tab::Open), open_count);
  selected_in(Tab::Done) = clamp(selected_in(Tab::Done), done_count);
  status_message = done ? "✓ Marked as done" : "☐ Unmarked";
}

void App::run_search() {
  auto got = source.search(search_query, TopIdeas(std::nullopt, SIZE_MAX, ctx.clock.now()));
  if (!got.has_data()) {
    status_message = cancelled(got) ? kCancelled : "Search failed";
    return;
  }
  search_results = std::move(got.data);
  search_selected = 0;
  if (got.offline()) offline = true;
  if (cancelled(got)) status_message = kCancelledCachedResults;
}

void App::open_selected_result() {
  if (search_selected >= search_results.size()) return;
  const Idea& result = search_results[search_selected];
  auto it =
      std::find_if(ideas.begin(), ideas.end(), [&](const Idea& i) { return i.uuid() == result.uuid(); });
  if (it != ideas.end()) {
    view = View::detail(static_cast<std::size_t>(it - ideas.begin()));
  } else {
    ideas.insert(ideas.begin(), result);
    view = View::detail(0);
  }
  detail_scroll = 0;
}

void App::copy_markdown(std::size_t i) {
  if (i >= ideas.size()) return;
  const std::string doc = idea_to_markdown(ideas[i]);
  const bool ok = clipboard && clipboard->set_text(doc).ok();
  status_message = ok ? "Copied markdown to clipboard" : "Failed to copy to clipboard";
}

void App::request_retry() {
  const auto now = ctx.clock.monotonic();
  if (last_retry && now - *last_retry < std::chrono::seconds(3)) return;
  last_retry = now;
  status_message = "Retrying...";
  retry_requested = true;
}

void App::cycle_sort() {
  sort_order = next_sort_order(sort_order);
  sort();
  selected = {0, 0};
  status_message = fmt::format("Sort: {}", sort_order_caps(sort_order));
}

}  // namespace tarrydex::tui
