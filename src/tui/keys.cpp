// What the keys do. Which key means what is the key map's (keymap.hpp);
// here each action changes the state. The movement keys move the cursor of
// the view on screen, a page being what that view showed in the last frame.
#include <algorithm>

#include "core/text.hpp"
#include "tui/app.hpp"
#include "tui/filter.hpp"

namespace tarrydex::tui {

using term::KeyEvent;

KeyScope App::key_scope() const {
  switch (view.kind) {
    case View::Kind::Detail:
      return KeyScope::Detail;
    case View::Kind::Search:
      return KeyScope::Search;
    case View::Kind::List:
      break;
  }
  return KeyScope::List;
}

void App::handle_key(const KeyEvent& key) {
  if (help_shown) {
    // The key that closes the help does nothing else.
    help_shown = false;
    return;
  }
  perform(action_for(key_scope(), key), key);
}

void App::handle_held_key(const KeyEvent& key, std::uint64_t seen, const std::optional<std::string>& target) {
  const bool changes = !help_shown && !offline && changes_data(action_for(key_scope(), key));
  if (changes && target) {
    // The cached list it was typed at was bound to change: the idea, not
    // the row, is what the key was aimed at.
    if (index_of(*target)) {
      pending = Pending::toggle(*target);
    } else {
      status_message = "Ignored d typed while waiting — list changed";
    }
    return;
  }
  if (changes && list_fingerprint() != seen) {
    status_message = "Ignored d typed while waiting — list changed";
    return;
  }
  handle_key(key);
}

bool App::acts_while_syncing(const KeyEvent& key) const {
  const Action action = action_for(key_scope(), key);
  // The key that closes the help does nothing else, so it may close it now.
  if (help_shown) return action != Action::Leave;
  if (key_scope() == KeyScope::Search) return false;
  // A key of no use in the view does its nothing now rather than hold up
  // the keys after it; Esc, which has a use while a call waits, is not one.
  if (action == Action::None) return action_for(KeyScope::Waiting, key) == Action::Hold;
  return only_looks(action);
}

std::optional<std::string> App::current_uuid() const {
  if (auto i = current_idea()) return std::string(ideas[*i].uuid());
  return std::nullopt;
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

void App::perform(Action action, const KeyEvent& key) {
  switch (action) {
    case Action::Next:
    case Action::Previous:
    case Action::PageDown:
    case Action::PageUp:
    case Action::HalfPageDown:
    case Action::HalfPageUp:
    case Action::First:
    case Action::Last:
      move_cursor(action);
      return;
    case Action::Redraw:
      redraw_requested = true;
      return;
    case Action::Suspend:
      suspend_requested = true;
      return;
    case Action::OpenIdea:
      if (auto i = selected_idea_index()) {
        detail_scroll.first();
        view = View::detail(*i);
      }
      return;
    case Action::SwitchTab:
      show_tab(tab == Tab::Open ? Tab::Done : Tab::Open);
      return;
    case Action::ShowOpenTab:
      show_tab(Tab::Open);
      return;
    case Action::ShowDoneTab:
      show_tab(Tab::Done);
      return;
    case Action::StartSearch:
      search_query.clear();
      search_results.clear();
      local_results.clear();
      folded_query_.clear();
      search_notice.reset();
      search_selected.first();
      view = View::search();
      return;
    case Action::ToggleDone:
      if (offline) return;
      if (auto i = current_idea()) pending = Pending::toggle(std::string(ideas[*i].uuid()));
      return;
    case Action::UndoToggle:
      if (!offline) undo_toggle();
      return;
    case Action::CycleSort:
      cycle_sort();
      return;
    case Action::Refresh:
      request_retry();
      return;
    case Action::Login:
      if (offline) {
        should_quit = true;
        login_requested = true;
      }
      return;
    case Action::ShowHelp:
      help_shown = true;
      return;
    case Action::Quit:
    case Action::Leave:
      should_quit = true;
      return;
    case Action::Back:
      view = View::list();
      return;
    case Action::CopyMarkdown:
      if (auto i = current_idea()) copy_markdown(*i);
      return;
    case Action::TypeCharacter:
    case Action::DeleteCharacter:
      edit_query(action, key);
      return;
    case Action::SearchOrOpen:
      if (!search_results.empty()) {
        open_selected_result();
      } else if (!search_query.empty()) {
        pending = Pending::search();
      }
      return;
    case Action::None:
    case Action::GiveUp:
    case Action::GiveUpAndQuit:
    case Action::GiveUpAndLeave:
    case Action::Hold:
      // Nothing in a view; the waiting ones are the loop's while a call waits.
      return;
  }
}

void App::move_cursor(Action action) {
  Cursor* cursor = &detail_scroll;
  std::size_t rows = kDetailScrollLines;
  if (view.kind == View::Kind::List) {
    cursor = &selected_in(tab);
    rows = count_in(tab);
  } else if (view.kind == View::Kind::Search) {
    cursor = &search_selected;
    rows = search_results.size();
  }
  const std::size_t screenful = std::max<std::size_t>(1, page);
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

void App::show_tab(Tab t) {
  tab = t;
  status_message.reset();
}

void App::edit_query(Action action, const KeyEvent& key) {
  bool narrows = false;
  if (action == Action::TypeCharacter) {
    std::string typed;
    text::append_utf8(typed, key.ch);
    if (search_query.size() + typed.size() > kMaxQueryBytes) {
      // A paste of a whole page: the rest is dropped, and the footer says so.
      search_notice = "Search text cut to 4 KiB";
      return;
    }
    search_query += typed;
    // Folding goes code point by code point, so the folded query grows by
    // the folded character, and only the ideas that held it before can hold
    // it now.
    narrows = !folded_query_.empty() && filtered_over_ == ideas.data() && filtered_count_ == ideas.size();
    folded_query_ += fold(typed);
  } else {
    if (!search_query.empty()) {
      // Back to the start of the last code point.
      std::size_t cut = search_query.size() - 1;
      while (cut > 0 && (static_cast<unsigned char>(search_query[cut]) & 0xC0) == 0x80) --cut;
      search_query.erase(cut);
    }
    search_notice.reset();
    folded_query_ = fold(search_query);
  }
  // Results belong to the query they were found for.
  search_results.clear();
  local_results =
      narrows ? local_matches_among(ideas, local_results, folded_query_) : local_matches(ideas, search_query);
  filtered_over_ = ideas.data();
  filtered_count_ = ideas.size();
}

}  // namespace tarrydex::tui
