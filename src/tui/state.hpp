// What the screen shows: the application's state as the views read it. The
// views draw from a const State and nothing else; the App (app.hpp) holds
// it with the service, the cache and the work the keys queue.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/models.hpp"
#include "domain/sort_order.hpp"
#include "tui/cursor.hpp"

namespace tarrydex::tui {

enum class Tab : std::uint8_t { Open = 0, Done = 1 };

struct View {
  enum class Kind : std::uint8_t { List, Detail, Search };
  Kind kind = Kind::List;
  std::size_t index = 0;  // into State::ideas, for Detail only

  static View list() { return {Kind::List, 0}; }
  static View detail(std::size_t i) { return {Kind::Detail, i}; }
  static View search() { return {Kind::Search, 0}; }
  bool operator==(const View&) const = default;
};

// The largest scroll of the detail view, plus one: the body scrolls by
// lines of its wrapped text, past its end if need be, as far as a 16-bit
// offset goes.
inline constexpr std::size_t kDetailScrollLines = 65536;

// The most of a search query the search view keeps: far beyond any real
// query, and small enough that every character typed is handled at once.
inline constexpr std::size_t kMaxQueryBytes = 4096;

// Where the last frame drew the rows a click can pick (the list's ideas, the
// search results), for the mouse: a row's screen line is `rows_y` plus its
// place after `first`, for `page` rows.
struct Shown {
  std::size_t page = 0;  // rows (or the detail view's lines) on the screen
  std::uint16_t rows_y = 0;
  std::size_t first = 0;
  bool rows = false;  // whether the view has rows to click at all
  bool operator==(const Shown&) const = default;
};

struct State {
  std::vector<Idea> ideas;
  View view;
  Tab tab = Tab::Open;
  // Each tab's selected row, an index into that tab's rows (filtered()).
  std::array<Cursor, 2> selected{};
  domain::SortOrder sort_order = domain::SortOrder::Smart;
  std::string search_query;
  std::vector<Idea> search_results;
  // While the query is typed: the indices into `ideas` of the loaded ideas
  // that hold it, shown (as local) until the service's answer replaces them.
  std::vector<std::size_t> local_results;
  // What the search view's footer says of the query itself ("Search text
  // cut to 4 KiB"); cleared when the query is edited again.
  std::optional<std::string> search_notice;
  Cursor search_selected;
  Cursor detail_scroll;
  std::optional<std::string> status_message;
  std::optional<std::string> last_synced;
  bool offline = false;
  bool session_expired = false;
  // The uuids of ideas whose done state is not known (a toggle was given
  // up and not read back); the views say so rather than show the last
  // state as fact.
  std::set<std::string, std::less<>> unsure;
  // The first fetch has yet to run: the screen says the ideas are loading.
  bool loading = false;
  // The first fetch runs over the cached ideas, which are on the screen
  // meanwhile: the footers say they are being refreshed.
  bool syncing = false;
  // The key help is shown over the list or the detail view.
  bool help_shown = false;

  // Indices into `ideas` of the ideas shown in a tab, in list order.
  std::vector<std::size_t> filtered(Tab t) const;
  // How many ideas a tab shows.
  std::size_t count_in(Tab t) const;
  // The index into `ideas` of the current tab's selected row, if it exists.
  std::optional<std::size_t> selected_idea_index() const;
  // The index of the first idea with this uuid, if any.
  std::optional<std::size_t> index_of(std::string_view uuid) const;

  Cursor& selected_in(Tab t) { return selected[static_cast<std::size_t>(t)]; }
  const Cursor& selected_in(Tab t) const { return selected[static_cast<std::size_t>(t)]; }
};

}  // namespace tarrydex::tui
