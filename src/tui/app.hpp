// The terminal application: the state the views draw (State), the service
// and the cache behind it, and the actions its keys trigger. `App::create`
// opens the cache; `App::run` owns the app and the terminal for the life of
// the loop.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "context/context.hpp"
#include "core/result.hpp"
#include "ideas/idea_source.hpp"
#include "term/input.hpp"
#include "tui/clipboard.hpp"
#include "tui/keymap.hpp"
#include "tui/state.hpp"

namespace tarrydex::term {
class Terminal;
}

namespace tarrydex::tui {

// Work that waits for the next turn of the loop, after the frame that shows
// what asked for it ("Retrying...") is on the screen. One at a time: a key
// is read only once the work before it is done.
struct Pending {
  enum class Kind : std::uint8_t {
    None,
    Fetch,     // the first fetch, a refresh or a retry
    Toggle,    // the done state of the idea `uuid`
    ReadBack,  // the idea `uuid`, whose toggle was given up: what does the service hold?
    Search,    // the search query
  };
  Kind kind = Kind::None;
  std::string uuid;

  static Pending fetch() { return {Kind::Fetch, {}}; }
  static Pending toggle(std::string uuid) { return {Kind::Toggle, std::move(uuid)}; }
  static Pending read_back(std::string uuid) { return {Kind::ReadBack, std::move(uuid)}; }
  static Pending search() { return {Kind::Search, {}}; }
  explicit operator bool() const { return kind != Kind::None; }
  bool operator==(const Pending&) const = default;
};

class App : public State {
 public:
  // Opens the cache (absent when that fails); sends nothing. The context
  // must outlive the app.
  static App create(Context& ctx, api::ApiClient client);
  App(Context& ctx, ideas::IdeaSource source);

  // Fetches the list; on failure falls back to the cache (see the status texts).
  void fetch_ideas();

  // Where keys are read now: the view on screen.
  KeyScope key_scope() const;
  // Every key of the three views (the loop's own Control-c aside).
  void handle_key(const term::KeyEvent& key);
  // A key typed while a call waited, now that the call is over; `seen` is
  // the list_fingerprint() of the screen it was typed at. A key that would
  // change data on the service is dropped when the list has changed since:
  // it was aimed at a row the user can no longer see.
  // `target`, when given, is the uuid of the idea the key was aimed at (it
  // was typed on the cached list while the first fetch ran): a `d` then
  // acts on that idea wherever the fresh list has it.
  void handle_held_key(const term::KeyEvent& key, std::uint64_t seen,
                       const std::optional<std::string>& target = std::nullopt);
  // Whether `key` acts at once on the cached list while the first fetch
  // runs, rather than waiting for the fresh one.
  bool acts_while_syncing(const term::KeyEvent& key) const;
  // The uuid of the idea `d` would act on now.
  std::optional<std::string> current_uuid() const;
  // Changes whenever the order, the membership or the done state of `ideas`
  // does, which is all a held `d` depends on for its target.
  std::uint64_t list_fingerprint() const;

  // The first fetch is the first work. Meanwhile the screen shows the
  // cached ideas when there are any, and otherwise says they are loading.
  void start_loading();
  // Runs the pending work and clears it; false when there was none.
  bool run_pending();

  // The actions behind the keys; each leaves its outcome in the state.
  void toggle(std::size_t i);
  // Queues the toggle of the idea last toggled, wherever it now is.
  void undo_toggle();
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

  bool should_quit = false;
  bool login_requested = false;
  // Asked by Control-l and Control-z; the loop, which owns the terminal,
  // carries them out and clears them.
  bool redraw_requested = false;
  bool suspend_requested = false;
  std::optional<std::chrono::steady_clock::time_point> last_retry;
  Pending pending;
  // The uuid of the idea whose done state this session last changed, for
  // `u`; an undo is a toggle too, so `u` again redoes.
  std::optional<std::string> last_toggled;
  // How far the page keys move: the rows (or lines) the view on screen
  // showed in the last frame, as the view itself reported them.
  std::size_t page = 0;
  Context& ctx;
  // The service and the cache, by the application's rules.
  ideas::IdeaSource source;
  // Where `y` puts the document; the loop installs the system clipboard
  // (with the terminal for its last resort) unless one was given.
  std::unique_ptr<Clipboard> clipboard;

 private:
  void perform(Action action, const term::KeyEvent& key);
  void move_cursor(Action action);
  // The idea `d` and `y` act on: the selected row, or the one the detail
  // view shows.
  std::optional<std::size_t> current_idea() const;
  void show_tab(Tab t);
  void edit_query(Action action, const term::KeyEvent& key);
  // The query folded as the live filter compares it, and the list that
  // `local_results` were found in, so that a typed character narrows them
  // instead of searching every idea again.
  std::string folded_query_;
  const Idea* filtered_over_ = nullptr;
  std::size_t filtered_count_ = 0;
  void request_retry();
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
