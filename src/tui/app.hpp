// The terminal application's whole state and the actions its keys trigger.
// `App::create` opens the cache; `App::run` owns the app and the terminal for
// the life of the loop. Views read an App and never change it.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/models.hpp"
#include "context/context.hpp"
#include "core/result.hpp"
#include "ideas/idea_source.hpp"
#include "ideas/sort_order.hpp"
#include "tui/clipboard.hpp"
#include "tui/term/buffer.hpp"
#include "tui/term/input.hpp"

namespace tarrydex::term {
class Terminal;
}

namespace tarrydex::tui {

enum class Tab : std::uint8_t { Open = 0, Done = 1 };

struct View {
  enum class Kind : std::uint8_t { List, Detail, Search };
  Kind kind = Kind::List;
  std::size_t index = 0;  // into App::ideas, for Detail only

  static View list() { return {Kind::List, 0}; }
  static View detail(std::size_t i) { return {Kind::Detail, i}; }
  static View search() { return {Kind::Search, 0}; }
  bool operator==(const View&) const = default;
};

class App {
 public:
  // Opens the cache (absent when that fails); sends nothing. The context
  // must outlive the app.
  static App create(Context& ctx, ApiClient client);
  App(Context& ctx, ideas::IdeaSource source);

  // Fetches the list; on failure falls back to the cache (see the status texts).
  void fetch_ideas();
  // The index into `ideas` of the current tab's selected row, if it exists.
  std::optional<std::size_t> selected_idea_index() const;
  // Indices into `ideas` of the ideas shown in a tab, in list order.
  std::vector<std::size_t> filtered(Tab t) const;

  // Every key of the three views (Control-c is the loop's, not handled here).
  void handle_key(const term::KeyEvent& key);
  // A key typed while a call waited, now that the call is over; `seen` is
  // the list_fingerprint() of the screen it was typed at. A key that would
  // change data on the service is dropped when the list has changed since:
  // it was aimed at a row the user can no longer see.
  void handle_held_key(const term::KeyEvent& key, std::uint64_t seen);
  // Changes whenever the order, the membership or the done state of `ideas`
  // does, which is all a held `d` depends on for its target.
  std::uint64_t list_fingerprint() const;

  // The actions behind the keys; each leaves its outcome in the state.
  void toggle(std::size_t i);
  // Asks the service for the idea whose toggle was abandoned and shows what
  // it holds; without an answer the idea stays in `unsure`.
  void read_back(const std::string& uuid);
  void run_search();
  void open_selected_result();
  void copy_markdown(std::size_t i);

  // Shows the loading screen, runs the first fetch and then the loop until
  // the user leaves. Returns whether a login was asked for, or the error
  // that ended the loop.
  static Result<bool> run(App app, term::Terminal terminal);

  std::vector<Idea> ideas;
  View view;
  Tab tab = Tab::Open;
  std::array<std::size_t, 2> selected{0, 0};
  SortOrder sort_order = SortOrder::Smart;
  std::string search_query;
  std::vector<Idea> search_results;
  std::size_t search_selected = 0;
  std::uint16_t detail_scroll = 0;
  std::optional<std::string> status_message;
  std::optional<std::string> last_synced;
  bool offline = false;
  bool session_expired = false;
  bool should_quit = false;
  bool login_requested = false;
  bool retry_requested = false;
  std::optional<std::chrono::steady_clock::time_point> last_retry;
  std::optional<std::size_t> pending_toggle;
  // A toggle given up while it waited may or may not have reached the
  // service: this idea (by uuid) is read back before any key acts again.
  std::optional<std::string> pending_read_back;
  // The uuids of ideas whose done state is not known; the views say so
  // rather than show the last state as fact.
  std::set<std::string, std::less<>> unsure;
  // The first fetch has yet to run: the screen says the ideas are loading.
  bool loading = false;
  // The key help is shown over the list or the detail view; the next key
  // closes it and does nothing else.
  bool help_shown = false;
  // The screen as of the last frame: the keys that move by a page measure
  // the page on it, with the views' own layout.
  term::Rect screen_area;
  Context& ctx;
  // The service and the cache, by the application's rules.
  ideas::IdeaSource source;
  // Where `y` puts the document; the loop installs the system clipboard
  // (with the terminal for its last resort) unless one was given.
  std::unique_ptr<Clipboard> clipboard;

  std::size_t& selected_in(Tab t) { return selected[static_cast<std::size_t>(t)]; }
  std::size_t selected_in(Tab t) const { return selected[static_cast<std::size_t>(t)]; }

 private:
  void on_list_key(const term::KeyEvent& key);
  void on_detail_key(const term::KeyEvent& key);
  void on_search_key(const term::KeyEvent& key);
  void request_retry();
  bool changes_data(const term::KeyEvent& key) const;
  void cycle_sort();
  void sort();
  // Both tabs' selections within their rows after an idea changed tab.
  void clamp_selections();
  // The uuid of each tab's selected row, and the same rows found again (by
  // uuid) once `ideas` was replaced; a row that is gone from its tab resets
  // that tab's selection when `reset_missing`, and leaves it otherwise.
  std::array<std::optional<std::string>, 2> selected_uuids() const;
  void reselect(const std::array<std::optional<std::string>, 2>& uuids, bool reset_missing);
};

}  // namespace tarrydex::tui
