// The key map of the three views. Character keys are matched on the
// character alone, so modifiers (other than the loop's Control-c) do not
// change what a letter does, and an upper-case letter is a different key.
#include "core/text.hpp"
#include "tui/app.hpp"

namespace tarrydex::tui {

using term::KeyCode;
using term::KeyEvent;

void App::handle_key(const KeyEvent& key) {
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

void App::on_list_key(const KeyEvent& key) {
  const auto rows_in_tab = [this] { return filtered(tab).size(); };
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
    case KeyCode::Down: {
      if (std::size_t n = rows_in_tab(); n >= 1) selected_in(tab) = std::min(selected_in(tab) + 1, n - 1);
      return;
    }
    case KeyCode::Up:
      if (selected_in(tab) > 0) --selected_in(tab);
      return;
    case KeyCode::Char:
      break;
    default:
      return;
  }
  switch (key.ch) {
    case U'1':
      tab = Tab::Open;
      status_message.reset();
      break;
    case U'2':
      tab = Tab::Done;
      status_message.reset();
      break;
    case U'j':
      if (std::size_t n = rows_in_tab(); n >= 1) selected_in(tab) = std::min(selected_in(tab) + 1, n - 1);
      break;
    case U'k':
      if (selected_in(tab) > 0) --selected_in(tab);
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
  switch (key.code) {
    case KeyCode::Up:
      if (detail_scroll > 0) --detail_scroll;
      return;
    case KeyCode::Down:
      if (detail_scroll < UINT16_MAX) ++detail_scroll;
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
      if (detail_scroll > 0) --detail_scroll;
      break;
    case U'j':
      if (detail_scroll < UINT16_MAX) ++detail_scroll;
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
    case KeyCode::Esc:
      view = View::list();
      return;
    default:
      return;
  }
}

}  // namespace tarrydex::tui
