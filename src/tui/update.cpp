#include "tui/update.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "core/text.hpp"
#include "domain/focus_score.hpp"
#include "tui/filter.hpp"

namespace tarrydex::tui {
namespace {

using term::KeyEvent;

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
// A second `d` on an idea whose toggle has not been answered: sent now, it
// could reach the service before the first and undo it unseen.
constexpr const char* kStillChanging = "Still waiting for this idea's last change";
// A search the service could not answer, said in the search view.
constexpr const char* kSearchOfflineCached = "Cannot reach the service — showing cached results";
constexpr const char* kSearchOfflineLocal = "Cannot reach the service — showing the loaded ideas that match";

Effects one(Effect effect) {
  Effects out;
  out.push_back(std::move(effect));
  return out;
}

const char* toggled_text(bool done) { return done ? "✓ Marked as done" : "☐ Unmarked"; }

template <class T>
bool cancelled(const ideas::Fetched<T>& got) {
  return got.service_error && got.service_error->is_cancelled();
}

void sort(App& app) { domain::sort_ideas(app.ideas, app.sort_order, app.clock.now); }

void clamp_selections(App& app) {
  for (Tab t : {Tab::Open, Tab::Done}) app.selected_in(t).clamp(app.count_in(t));
}

// The uuid of each tab's selected row.
std::array<std::optional<std::string>, 2> selected_uuids(const App& app) {
  std::array<std::optional<std::string>, 2> out;
  for (Tab t : {Tab::Open, Tab::Done}) {
    const auto rows = app.filtered(t);
    if (const Cursor& sel = app.selected_in(t); sel.within(rows.size())) {
      out[static_cast<std::size_t>(t)] = std::string(app.ideas[rows[sel.at()]].uuid());
    }
  }
  return out;
}

// The same rows found again (by uuid) once `ideas` was replaced; a row that
// is gone from its tab resets that tab's selection when `reset_missing`,
// and leaves it otherwise.
void reselect(App& app, const std::array<std::optional<std::string>, 2>& uuids, bool reset_missing) {
  for (Tab t : {Tab::Open, Tab::Done}) {
    const auto& uuid = uuids[static_cast<std::size_t>(t)];
    const auto rows = uuid ? app.filtered(t) : std::vector<std::size_t>{};
    const auto at =
        std::find_if(rows.begin(), rows.end(), [&](std::size_t i) { return app.ideas[i].uuid() == *uuid; });
    if (at != rows.end()) {
      app.selected_in(t) = Cursor(static_cast<std::size_t>(at - rows.begin()));
    } else if (reset_missing) {
      app.selected_in(t).first();
    }
  }
}

CallId next_id(App& app) { return ++app.last_call; }

Effect start_call(App& app, CallKind kind, std::string arg) {
  const CallId id = next_id(app);
  app.calls.push_back({id, kind, std::move(arg), {}});
  return StartCall{id};
}

// Taken out of the calls in flight; none for an answer of no known call.
std::optional<Call> take_call(App& app, CallId id) {
  const auto it =
      std::find_if(app.calls.begin(), app.calls.end(), [id](const Call& c) { return c.id == id; });
  if (it == app.calls.end()) return std::nullopt;
  Call call = std::move(*it);
  app.calls.erase(it);
  return call;
}

// ---- the answers

void fetched(App& app, Call& call, ideas::Fetched<std::vector<Idea>> got,
             std::optional<std::string> synced_age) {
  // A refresh keeps each tab on the idea the user had selected there, and
  // the detail view on the idea it shows, so that what the user looks at
  // stays put. Taken now: the user may have moved while the call ran.
  const auto was_selected = selected_uuids(app);
  const auto was_shown = app.view.kind == View::Kind::Detail && app.view.index < app.ideas.size()
                             ? std::optional<std::string>(app.ideas[app.view.index].uuid())
                             : std::nullopt;
  // Cached ideas on screen during the first fetch do not make a failure a
  // retry's: the first failure is told as it always is.
  const bool first = std::exchange(app.syncing, false);
  app.loading = false;
  const auto follow_shown = [&] {
    if (!was_shown) return;
    if (auto at = app.index_of(*was_shown)) {
      app.view = View::detail(*at);
    } else {
      app.view = View::list();
    }
  };
  const auto replace_ideas = [&](std::vector<Idea> ideas) {
    app.ideas = std::move(ideas);
    // What a toggle answered while the list was read is newer than the list.
    for (auto& [uuid, idea] : call.changed_meanwhile) {
      if (auto at = app.index_of(uuid)) app.ideas[*at] = std::move(idea);
    }
    sort(app);
  };
  if (got.outcome == ideas::Outcome::Fresh) {
    replace_ideas(std::move(got.data));
    app.offline = false;
    app.session_expired = false;
    app.last_synced.reset();
    // Only ideas being changed now stay unknown: the list says the rest.
    std::erase_if(app.unsure, [&app](const std::string& uuid) { return !app.changing(uuid); });
    reselect(app, was_selected, /*reset_missing=*/true);
    follow_shown();
    app.status_message = fmt::format("{} ideas loaded", app.ideas.size());
    return;
  }
  app.session_expired = got.unauthorized();
  if (got.offline()) {
    const bool had_ideas = !first && !app.ideas.empty();
    replace_ideas(std::move(got.data));
    app.offline = true;
    app.last_synced = std::move(synced_age);
    reselect(app, was_selected, /*reset_missing=*/false);
    follow_shown();
    if (cancelled(got)) {
      app.status_message = kCancelledCached;
    } else if (had_ideas) {
      app.status_message = app.session_expired ? "Re-login required — run 'tarrydex login'"
                                               : "Could not connect — still offline";
    } else {
      app.status_message.reset();
    }
    return;
  }
  app.status_message = cancelled(got) ? kCancelled : "Failed to fetch ideas";
}

Effects toggled(App& app, const Call& call, ideas::Fetched<Idea> got) {
  const std::string& uuid = call.arg;
  if (!got.has_data()) {
    if (got.unauthorized()) {
      app.status_message = kSessionExpired;
    } else if (cancelled(got)) {
      // The request may have been applied before it was given up: showing
      // the old state as fact would make the next `d` undo it unseen.
      app.status_message = kToggleUnknown;
      app.unsure.insert(uuid);
      return one(start_call(app, CallKind::ReadBack, uuid));
    } else {
      app.status_message = fmt::format("Failed to toggle: {}", got.error->message());
    }
    return {};
  }
  const bool done = got.data.is_done();
  for (Call& fetch : app.calls) {
    if (fetch.kind == CallKind::Fetch) fetch.changed_meanwhile.insert_or_assign(uuid, got.data);
  }
  // The first idea of that uuid: the list may have changed since the key.
  if (auto i = app.index_of(uuid)) app.ideas[*i] = std::move(got.data);
  app.unsure.erase(uuid);
  app.last_toggled = uuid;
  clamp_selections(app);
  app.status_message = toggled_text(done);
  return {};
}

void read_back(App& app, const Call& call, ideas::Fetched<Idea> got) {
  const std::string& uuid = call.arg;
  const auto at = app.index_of(uuid);
  if (!at) return;
  // Only the service can tell: the cache still holds the state before the
  // toggle, so its fallback answer is no answer here.
  if (got.outcome != ideas::Outcome::Fresh) {
    app.status_message = got.unauthorized() ? kSessionExpired : kReadBackFailed;
    return;
  }
  for (Call& fetch : app.calls) {
    if (fetch.kind == CallKind::Fetch) fetch.changed_meanwhile.insert_or_assign(uuid, got.data);
  }
  Idea& idea = app.ideas[*at];
  const bool was_done = idea.is_done();
  idea = std::move(got.data);
  app.unsure.erase(uuid);
  clamp_selections(app);
  const bool done = idea.is_done();
  if (done != was_done) {
    app.last_toggled = uuid;
    app.status_message = toggled_text(done);
  } else {
    app.status_message = done ? "Toggle cancelled — still done" : "Toggle cancelled — still open";
  }
}

void searched(App& app, const Call& call, ideas::Fetched<std::vector<Idea>> got) {
  // The results belong to the query they were found for: one typed since
  // has its own live matches on screen.
  if (call.arg != app.search_query) return;
  if (!got.has_data()) {
    app.status_message = cancelled(got) ? kCancelled : "Search failed";
    return;
  }
  if (got.offline()) app.offline = true;
  if (cancelled(got)) {
    app.status_message = kCancelledCachedResults;
  } else if (got.offline()) {
    // Say why: an empty table with no word would look like no match at all.
    app.search_notice =
        got.data.empty() && !app.local_results.empty() ? kSearchOfflineLocal : kSearchOfflineCached;
    // The cache found nothing the loaded ideas do not show better.
    if (got.data.empty() && !app.local_results.empty()) return;
  }
  app.search_results = std::move(got.data);
  // The answer replaces what the live filter found, even when it is empty.
  app.local_results.clear();
  app.search_selected.first();
}

// ---- the keys

void move_cursor(App& app, Action action) {
  Cursor* cursor = &app.detail_scroll;
  std::size_t rows = kDetailScrollLines;
  if (app.view.kind == View::Kind::List) {
    cursor = &app.selected_in(app.tab);
    rows = app.count_in(app.tab);
  } else if (app.view.kind == View::Kind::Search) {
    cursor = &app.search_selected;
    rows = app.search_results.size();
  }
  const std::size_t screenful = std::max<std::size_t>(1, app.shown.page);
  switch (action) {
    case Action::Next:
      cursor->next(rows);
      break;
    case Action::Previous:
      cursor->previous();
      break;
    case Action::PageDown:
      cursor->page_down(screenful, rows);
      break;
    case Action::PageUp:
      cursor->page_up(screenful);
      break;
    case Action::HalfPageDown:
      cursor->page_down(std::max<std::size_t>(1, screenful / 2), rows);
      break;
    case Action::HalfPageUp:
      cursor->page_up(std::max<std::size_t>(1, screenful / 2));
      break;
    case Action::First:
      cursor->first();
      break;
    case Action::Last:
      cursor->last(rows);
      break;
    default:
      break;
  }
}

void show_tab(App& app, Tab t) {
  app.tab = t;
  app.status_message.reset();
}

void edit_query(App& app, Action action, const KeyEvent& key) {
  bool narrows = false;
  if (action == Action::TypeCharacter) {
    std::string typed;
    text::append_utf8(typed, key.ch);
    if (app.search_query.size() + typed.size() > kMaxQueryBytes) {
      // A paste of a whole page: the rest is dropped, and the footer says so.
      app.search_notice = "Search text cut to 4 KiB";
      return;
    }
    app.search_query += typed;
    // Folding goes code point by code point, so the folded query grows by
    // the folded character, and only the ideas that held it before can hold
    // it now.
    narrows = !app.folded_query.empty() && app.filtered_over == app.ideas.data() &&
              app.filtered_count == app.ideas.size();
    app.folded_query += fold(typed);
  } else {
    if (!app.search_query.empty()) {
      // Back to the start of the last code point.
      std::size_t cut = app.search_query.size() - 1;
      while (cut > 0 && (static_cast<unsigned char>(app.search_query[cut]) & 0xC0) == 0x80) --cut;
      app.search_query.erase(cut);
    }
    app.search_notice.reset();
    app.folded_query = fold(app.search_query);
  }
  // Results belong to the query they were found for.
  app.search_results.clear();
  app.local_results = narrows ? local_matches_among(app.ideas, app.local_results, app.folded_query)
                              : local_matches(app.ideas, app.search_query);
  app.filtered_over = app.ideas.data();
  app.filtered_count = app.ideas.size();
}

void open_selected_result(App& app) {
  if (!app.search_selected.within(app.search_results.size())) return;
  const Idea& result = app.search_results[app.search_selected.at()];
  if (auto at = app.index_of(result.uuid())) {
    app.view = View::detail(*at);
  } else {
    app.ideas.insert(app.ideas.begin(), result);
    app.view = View::detail(0);
  }
  app.detail_scroll.first();
}

Effects toggle(App& app, const std::string& uuid) {
  if (app.changing(uuid)) {
    app.status_message = kStillChanging;
    return {};
  }
  return one(start_call(app, CallKind::Toggle, uuid));
}

Effects retry(App& app) {
  const auto now = app.clock.monotonic;
  if (app.last_retry && now - *app.last_retry < std::chrono::seconds(3)) return {};
  app.last_retry = now;
  app.status_message = "Retrying...";
  // One listing at a time: the one on its way answers this too.
  if (app.call_of(CallKind::Fetch) != nullptr) return {};
  return one(start_call(app, CallKind::Fetch, {}));
}

Effects give_up(App& app) {
  Effects out;
  for (const Call& c : app.calls) out.emplace_back(CancelCall{c.id});
  return out;
}

// What an action does in the view on screen. One case per action: a new
// key is a row of the key map and a case here.
Effects perform(App& app, Action action, const KeyEvent& key) {
  switch (action) {
    case Action::Next:
    case Action::Previous:
    case Action::PageDown:
    case Action::PageUp:
    case Action::HalfPageDown:
    case Action::HalfPageUp:
    case Action::First:
    case Action::Last:
      move_cursor(app, action);
      return {};
    case Action::Redraw:
      return one(RedrawAll{});
    case Action::Suspend:
      return one(Suspend{});
    case Action::OpenIdea:
      if (auto i = app.selected_idea_index()) {
        app.detail_scroll.first();
        app.view = View::detail(*i);
      }
      return {};
    case Action::SwitchTab:
      show_tab(app, app.tab == Tab::Open ? Tab::Done : Tab::Open);
      return {};
    case Action::ShowOpenTab:
      show_tab(app, Tab::Open);
      return {};
    case Action::ShowDoneTab:
      show_tab(app, Tab::Done);
      return {};
    case Action::StartSearch:
      app.search_query.clear();
      app.search_results.clear();
      app.local_results.clear();
      app.folded_query.clear();
      app.search_notice.reset();
      app.search_selected.first();
      app.view = View::search();
      return {};
    case Action::ToggleDone:
      if (auto i = app.current_idea()) return toggle(app, std::string(app.ideas[*i].uuid()));
      return {};
    case Action::UndoToggle:
      if (!app.last_toggled) {
        app.status_message = "Nothing to undo";
      } else if (app.index_of(*app.last_toggled)) {
        return toggle(app, *app.last_toggled);
      } else {
        // A refresh dropped it: there is no row to show the outcome in.
        app.status_message = "Cannot undo — idea no longer listed";
      }
      return {};
    case Action::CycleSort:
      app.sort_order = domain::next_sort_order(app.sort_order);
      sort(app);
      app.selected = {};
      app.status_message = fmt::format("Sort: {}", domain::sort_order_caps(app.sort_order));
      return {};
    case Action::Refresh:
      return retry(app);
    case Action::Login:
      if (app.offline) return one(Leave{.login = true});
      return {};
    case Action::ShowHelp:
      app.help_shown = true;
      return {};
    case Action::Quit:
    case Action::Leave:
      return one(Leave{});
    case Action::Back:
      app.view = View::list();
      return {};
    case Action::CopyMarkdown:
      if (auto i = app.current_idea()) return one(CopyIdea{*i});
      return {};
    case Action::TypeCharacter:
    case Action::DeleteCharacter:
      edit_query(app, action, key);
      return {};
    case Action::SearchOrOpen:
      if (!app.search_results.empty()) {
        open_selected_result(app);
      } else if (!app.search_query.empty()) {
        return one(start_call(app, CallKind::Search, app.search_query));
      }
      return {};
    case Action::GiveUp:
      return give_up(app);
    case Action::GiveUpAndQuit:
    case Action::GiveUpAndLeave: {
      Effects out = give_up(app);
      out.push_back(Leave{});
      return out;
    }
    case Action::None:
    case Action::AsInTheView:
      return {};
  }
  return {};
}

Effects on_key(App& app, const KeyEvent& key) {
  const KeyScope scope = key_scope(app);
  const Binding* in_view = binding_for(scope, key);
  // Control-c leaves from anywhere, the key help too.
  if (in_view != nullptr && in_view->action == Action::Leave) return one(Leave{});
  if (app.help_shown) {
    // The key that closes the help does nothing else.
    app.help_shown = false;
    return {};
  }
  // While calls are in flight a few keys are about them (Esc gives them
  // up); every other key acts as it always does, on the screen as it is.
  if (!app.calls.empty()) {
    const Binding* waiting = binding_for(KeyScope::Waiting, key);
    if (waiting != nullptr && waiting->action != Action::AsInTheView)
      return perform(app, waiting->action, key);
  }
  if (in_view == nullptr) return {};
  if (in_view->does == Does::ChangeData && app.offline) return {};
  return perform(app, in_view->action, key);
}

// A double click: a second press on the same row within this long.
constexpr std::chrono::milliseconds kDoubleClick{400};
// Rows (or lines) one notch of the wheel moves.
constexpr int kWheelStep = 3;

// The wheel moves what the movement keys move; a click picks a row of the
// list or of the search results, and a second click on it soon after opens
// it, as Enter does.
Effects on_mouse(App& app, const term::MouseEvent& mouse) {
  using Kind = term::MouseEvent::Kind;
  if (mouse.kind == Kind::Release) return {};
  if (app.help_shown) {
    // As a key: a click closes the help and does nothing else.
    if (mouse.kind == Kind::Press) app.help_shown = false;
    return {};
  }
  if (mouse.kind == Kind::WheelUp || mouse.kind == Kind::WheelDown) {
    for (int i = 0; i < kWheelStep; ++i)
      move_cursor(app, mouse.kind == Kind::WheelUp ? Action::Previous : Action::Next);
    return {};
  }
  const Shown& shown = app.shown;
  if (mouse.button != 0 || !shown.rows || mouse.y < shown.rows_y) return {};
  const auto line = static_cast<std::size_t>(mouse.y - shown.rows_y);
  if (line >= shown.page) return {};
  const std::size_t row = shown.first + line;
  const bool list = app.view.kind == View::Kind::List;
  const std::size_t count = list ? app.count_in(app.tab) : app.search_results.size();
  if (app.view.kind == View::Kind::Detail || row >= count) return {};
  const bool twice = app.last_click && app.last_click->first == row &&
                     app.clock.monotonic - app.last_click->second <= kDoubleClick;
  app.last_click = std::pair(row, app.clock.monotonic);
  if (list) {
    app.selected_in(app.tab) = Cursor(row);
  } else {
    app.search_selected = Cursor(row);
  }
  if (!twice) return {};
  app.last_click.reset();
  if (list) return perform(app, Action::OpenIdea, {});
  open_selected_result(app);
  return {};
}

Effects on_answer(App& app, const Answer& answer) {
  auto call = take_call(app, answer.id);
  if (!call) return {};
  switch (call->kind) {
    case CallKind::Fetch:
      fetched(app, *call, std::get<ideas::Fetched<std::vector<Idea>>>(answer.result), answer.synced_age);
      return {};
    case CallKind::Search:
      searched(app, *call, std::get<ideas::Fetched<std::vector<Idea>>>(answer.result));
      return {};
    case CallKind::Toggle:
      return toggled(app, *call, std::get<ideas::Fetched<Idea>>(answer.result));
    case CallKind::ReadBack:
      read_back(app, *call, std::get<ideas::Fetched<Idea>>(answer.result));
      return {};
  }
  return {};
}

void on_copied(App& app, const Copied& copied) {
  if (!copied.delivery) {
    app.status_message = "Failed to copy to clipboard";
  } else if (*copied.delivery == Delivery::Confirmed) {
    app.status_message = "Copied markdown to clipboard";
  } else {
    // The terminal may well have ignored the escape; claim no more than was done.
    app.status_message = "Sent markdown to the terminal's clipboard";
  }
}

}  // namespace

const Call* App::call_of(CallKind kind) const {
  const auto it = std::find_if(calls.begin(), calls.end(), [kind](const Call& c) { return c.kind == kind; });
  return it == calls.end() ? nullptr : &*it;
}

bool App::changing(std::string_view uuid) const {
  return std::any_of(calls.begin(), calls.end(), [uuid](const Call& c) {
    return (c.kind == CallKind::Toggle || c.kind == CallKind::ReadBack) && c.arg == uuid;
  });
}

std::optional<std::size_t> App::current_idea() const {
  switch (view.kind) {
    case View::Kind::List:
      return selected_idea_index();
    case View::Kind::Detail:
      if (view.index < ideas.size()) return view.index;
      break;
    case View::Kind::Search:
      break;
  }
  return std::nullopt;
}

KeyScope key_scope(const App& app) {
  switch (app.view.kind) {
    case View::Kind::Detail:
      return KeyScope::Detail;
    case View::Kind::Search:
      return KeyScope::Search;
    case View::Kind::List:
      break;
  }
  return KeyScope::List;
}

Effects start(App& app, std::vector<Idea> cached) {
  if (!cached.empty()) {
    app.ideas = std::move(cached);
    sort(app);
    app.syncing = true;
  } else {
    app.loading = true;
  }
  return one(start_call(app, CallKind::Fetch, {}));
}

Effects update(App& app, const Event& event) {
  if (const auto* key = std::get_if<term::KeyEvent>(&event)) return on_key(app, *key);
  if (const auto* answer = std::get_if<Answer>(&event)) return on_answer(app, *answer);
  if (const auto* mouse = std::get_if<term::MouseEvent>(&event)) return on_mouse(app, *mouse);
  if (const auto* copied = std::get_if<Copied>(&event)) on_copied(app, *copied);
  // A resize changes nothing of the state: the next frame takes the new size.
  return {};
}

}  // namespace tarrydex::tui
