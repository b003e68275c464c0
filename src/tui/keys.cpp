// The key map of the three views. Character keys are matched on the
// character alone, so modifiers (other than the loop's Control-c) do not
// change what a letter does, and an upper-case letter is a different key.
//
// Navigation for longer lists: g/G, Home/End and the page keys in the list, the
// page keys and Home/End in the search results, the page keys in the detail
// view, and `?` for the key help over the list and the detail view. A page
// is what the view shows on the screen of the last frame, measured with
// the view's own layout. The key help's lines (key_help.hpp) follow this map.
#include <algorithm>

#include "core/text.hpp"
#include "tui/app.hpp"
#include "tui/views/detail.hpp"
#include "tui/views/list.hpp"
#include "tui/views/search.hpp"

namespace tarrydex::tui {

using term::KeyCode;
using term::KeyEvent;

namespace {

// A selection `page` rows further, within `n` rows (n >= 1).
std::size_t page_down(std::size_t selected, std::size_t page, std::size_t n) {
  return std::min(selected + page, n - 1);
}
std::size_t page_up(std::size_t selected, std::size_t page) { return selected > page ? selected - page : 0; }

}  // namespace

void App::handle_key(const KeyEvent& key) {
  if (help_shown) {
    help_shown = false;
    return;
  }
  switch (view.kind) {
    case View::Kind::List:
      on_list_key(key);
      break;
    case View::Kind::Detail:
      on_detail_key(key);
      break;
    case View::Kind::Search:
      on_search_key(key);
      break;
  }
}

bool App::changes_data(const KeyEvent& key) const {
  return !help_shown && !offline && key.is_char(U'd') &&
         (view.kind == View::Kind::List || view.kind == View::Kind::Detail);
}

void App::handle_held_key(const KeyEvent& key, std::uint64_t seen) {
  if (changes_data(key) && list_fingerprint() != seen) {
    status_message = "Ignored d typed while waiting — list changed";
    return;
  }
  handle_key(key);
}

void App::on_list_key(const KeyEvent& key) {
  const auto rows_in_tab = [this] { return filtered(tab).size(); };
  const auto to_first = [this] { selected_in(tab) = 0; };
  const auto to_last = [&] {
    if (std::size_t n = rows_in_tab(); n >= 1) selected_in(tab) = n - 1;
  };
  const auto next_row = [&] {
    if (std::size_t n = rows_in_tab(); n >= 1) selected_in(tab) = std::min(selected_in(tab) + 1, n - 1);
  };
  const auto previous_row = [this] {
    if (selected_in(tab) > 0) --selected_in(tab);
  };
  const std::size_t page = std::max<std::size_t>(1, list::table_rows(screen_area, *this));
  switch (key.code) {
    case KeyCode::Enter: {
      const auto rows = filtered(tab);
      if (selected_in(tab) < rows.size()) {
        detail_scroll = 0;
        view = View::detail(rows[selected_in(tab)]);
      }
      return;
    }
    case KeyCode::Tab:
      tab = tab == Tab::Open ? Tab::Done : Tab::Open;
      status_message.reset();
      return;
    case KeyCode::Down:
      next_row();
      return;
    case KeyCode::Up:
      previous_row();
      return;
    case KeyCode::PageDown:
      if (std::size_t n = rows_in_tab(); n >= 1) selected_in(tab) = page_down(selected_in(tab), page, n);
      return;
    case KeyCode::PageUp:
      selected_in(tab) = page_up(selected_in(tab), page);
      return;
    case KeyCode::Home:
      to_first();
      return;
    case KeyCode::End:
      to_last();
      return;
    case KeyCode::Char:
      break;
    default:
      return;
  }
  switch (key.ch) {
    case U'g':
      to_first();
      break;
    case U'G':
      to_last();
      break;
    case U'?':
      help_shown = true;
      break;
    case U'1':
      tab = Tab::Open;
      status_message.reset();
      break;
    case U'2':
      tab = Tab::Done;
      status_message.reset();
      break;
    case U'j':
      next_row();
      break;
    case U'k':
      previous_row();
      break;
    case U'/':
      search_query.clear();
      search_results.clear();
      search_selected = 0;
      view = View::search();
      break;
    case U'd':
      if (!offline) {
        if (auto i = selected_idea_index()) pending_toggle = *i;
      }
      break;
    case U's':
      cycle_sort();
      break;
    case U'r':
      request_retry();
      break;
    case U'l':
      if (offline) {
        should_quit = true;
        login_requested = true;
      }
      break;
    case U'q':
      should_quit = true;
      break;
    default:
      break;
  }
}

void App::on_detail_key(const KeyEvent& key) {
  const unsigned page = std::max<unsigned>(1, detail::body_height(screen_area));
  const auto line_up = [this] {
    if (detail_scroll > 0) --detail_scroll;
  };
  const auto line_down = [this] {
    if (detail_scroll < UINT16_MAX) ++detail_scroll;
  };
  switch (key.code) {
    case KeyCode::Up:
      line_up();
      return;
    case KeyCode::Down:
      line_down();
      return;
    case KeyCode::PageDown:
      detail_scroll = static_cast<std::uint16_t>(std::min<unsigned>(detail_scroll + page, UINT16_MAX));
      return;
    case KeyCode::PageUp:
      detail_scroll = static_cast<std::uint16_t>(detail_scroll > page ? detail_scroll - page : 0);
      return;
    case KeyCode::Esc:
      view = View::list();
      return;
    case KeyCode::Char:
      break;
    default:
      return;
  }
  switch (key.ch) {
    case U'k':
      line_up();
      break;
    case U'j':
      line_down();
      break;
    case U'q':
      view = View::list();
      break;
    case U'd':
      if (!offline) pending_toggle = view.index;
      break;
    case U'y':
      if (view.index < ideas.size()) copy_markdown(view.index);
      break;
    case U'?':
      help_shown = true;
      break;
    default:
      break;
  }
}

void App::on_search_key(const KeyEvent& key) {
  switch (key.code) {
    case KeyCode::Char:
      text::append_utf8(search_query, key.ch);
      search_results.clear();
      return;
    case KeyCode::Backspace: {
      if (!search_query.empty()) {
        // Back to the start of the last code point.
        std::size_t cut = search_query.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(search_query[cut]) & 0xC0) == 0x80) --cut;
        search_query.erase(cut);
      }
      search_results.clear();
      return;
    }
    case KeyCode::Enter:
      if (!search_results.empty()) {
        open_selected_result();
      } else if (!search_query.empty()) {
        run_search();
      }
      return;
    case KeyCode::Up:
      if (search_selected > 0) --search_selected;
      return;
    case KeyCode::Down:
      if (std::size_t n = search_results.size(); n >= 1)
        search_selected = std::min(search_selected + 1, n - 1);
      return;
    case KeyCode::PageDown:
      if (std::size_t n = search_results.size(); n >= 1)
        search_selected =
            page_down(search_selected, std::max<std::size_t>(1, search::result_rows(screen_area)), n);
      return;
    case KeyCode::PageUp:
      search_selected = page_up(search_selected, std::max<std::size_t>(1, search::result_rows(screen_area)));
      return;
    case KeyCode::Home:
      search_selected = 0;
      return;
    case KeyCode::End:
      if (!search_results.empty()) search_selected = search_results.size() - 1;
      return;
    case KeyCode::Esc:
      view = View::list();
      return;
    default:
      return;
  }
}

}  // namespace tarrydex::tui
