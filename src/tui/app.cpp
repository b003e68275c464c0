#include "tui/app.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "focus_score.hpp"
#include "markdown/markdown.hpp"

namespace tarrydex::tui {

std::string sort_order_caps(SortOrder order) {
  switch (order) {
    case SortOrder::Smart:
      return "SMART";
    case SortOrder::Priority:
      return "PRIORITY";
    case SortOrder::Newest:
      return "NEWEST";
    case SortOrder::Oldest:
      return "OLDEST";
  }
  return "SMART";
}

App App::create(ApiClient client) {
  std::optional<Cache> cache;
  if (auto opened = Cache::open()) cache.emplace(std::move(opened).value());
  return App(std::move(client), std::move(cache));
}

App::App(ApiClient c, std::optional<Cache> ca, MonotonicClock clock)
    : client(std::move(c)), cache(std::move(ca)), now_(std::move(clock)) {
  if (!now_) now_ = [] { return std::chrono::steady_clock::now(); };
}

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

void App::sort() { sort_ideas(ideas, sort_order); }

void App::fetch_ideas() {
  auto fetched = client.list_ideas();
  if (fetched) {
    std::vector<Idea> list = std::move(fetched).value();
    if (cache) {
      (void)cache->upsert_ideas(list);
      (void)cache->set_last_synced();
    }
    ideas = std::move(list);
    offline = false;
    session_expired = false;
    last_synced.reset();
    sort();
    selected = {0, 0};
    status_message = fmt::format("{} ideas loaded", ideas.size());
    return;
  }
  session_expired = fetched.error().is_api(ApiErrorKind::Unauthorized);
  if (cache) {
    auto cached = cache->get_all_ideas();
    if (cached && !cached->empty()) {
      const bool had_ideas = !ideas.empty();
      ideas = std::move(cached).value();
      offline = true;
      last_synced = cache->last_synced_age_text();
      sort();
      if (had_ideas) {
        status_message = session_expired ? "Re-login required — run 'tarrydex login'"
                                         : "Could not connect — still offline";
      } else {
        status_message.reset();
      }
      return;
    }
  }
  status_message = "Failed to fetch ideas";
}

void App::toggle(std::size_t i) {
  if (i >= ideas.size()) return;
  auto toggled = client.toggle_complete(std::string(ideas[i].uuid()));
  if (!toggled) {
    if (toggled.error().is_api(ApiErrorKind::Unauthorized)) {
      status_message = "Session expired — run 'tarrydex login'";
    } else {
      status_message = fmt::format("Failed to toggle: {}", toggled.error().message());
    }
    return;
  }
  Idea updated = std::move(toggled).value();
  if (cache) (void)cache->upsert_ideas({updated});
  const bool done = updated.is_done();
  ideas[i] = std::move(updated);
  std::size_t open_count = 0, done_count = 0;
  for (const Idea& idea : ideas) (idea.is_done() ? done_count : open_count) += 1;
  auto clamp = [](std::size_t sel, std::size_t n) { return n == 0 ? 0 : std::min(sel, n - 1); };
  selected_in(Tab::Open) = clamp(selected_in(Tab::Open), open_count);
  selected_in(Tab::Done) = clamp(selected_in(Tab::Done), done_count);
  status_message = done ? "✓ Marked as done" : "☐ Unmarked";
}

void App::run_search() {
  auto found = client.search_ideas(search_query);
  if (found) {
    search_results = std::move(found).value();
    search_selected = 0;
    return;
  }
  if (cache) {
    auto cached = cache->search_ideas(search_query);
    if (cached) {
      search_results = std::move(cached).value();
      search_selected = 0;
      offline = true;
      return;
    }
  }
  status_message = "Search failed";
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
  const auto now = now_();
  if (last_retry && now - *last_retry < std::chrono::seconds(3)) return;
  last_retry = now;
  status_message = "Retrying...";
  retry_requested = true;
}

void App::cycle_sort() {
  switch (sort_order) {
    case SortOrder::Smart:
      sort_order = SortOrder::Priority;
      break;
    case SortOrder::Priority:
      sort_order = SortOrder::Newest;
      break;
    case SortOrder::Newest:
      sort_order = SortOrder::Oldest;
      break;
    case SortOrder::Oldest:
      sort_order = SortOrder::Smart;
      break;
  }
  sort();
  selected = {0, 0};
  status_message = fmt::format("Sort: {}", sort_order_caps(sort_order));
}

}  // namespace tarrydex::tui
