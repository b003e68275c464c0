// The application's keys with a few words on each, per view: the help
// overlay (`?`) shows them and the manual page lists them, so both read the
// one table that sits beside the key map (keys.cpp). A change of a binding
// changes its line here.
#pragma once

#include <string_view>

namespace tarrydex::tui {

struct KeyHelp {
  std::string_view keys;
  std::string_view action;
};

inline constexpr KeyHelp kListKeyHelp[] = {
    {"Enter", "open the selected idea"},
    {"Tab, 1, 2", "switch between the open and done tabs"},
    {"j, Down", "next row"},
    {"k, Up", "previous row"},
    {"PgDn, PgUp", "a screenful down, up"},
    {"g, Home", "first row"},
    {"G, End", "last row"},
    {"/", "search"},
    {"d", "mark done or not done (online)"},
    {"s", "next sort order"},
    {"r", "refresh; retry when offline"},
    {"l", "log in again (offline)"},
    {"?", "show the keys of the view"},
    {"q", "quit"},
    {"Ctrl-C", "quit, from any view"},
};

inline constexpr KeyHelp kDetailKeyHelp[] = {
    {"j, Down", "scroll down a line"},
    {"k, Up", "scroll up a line"},
    {"PgDn, PgUp", "scroll a screenful down, up"},
    {"d", "mark done or not done (online)"},
    {"y", "copy the idea as markdown"},
    {"Esc, q", "back to the list"},
    {"?", "show the keys of the view"},
    {"Ctrl-C", "quit"},
};

inline constexpr KeyHelp kSearchKeyHelp[] = {
    {"characters", "typed into the query (q and ? too)"},
    {"Backspace", "delete the last character"},
    {"Enter", "search, or open the selected result"},
    {"Down, Up", "next, previous result"},
    {"PgDn, PgUp", "a screenful down, up"},
    {"Home, End", "first, last result"},
    {"Esc", "back to the list"},
    {"Ctrl-C", "quit"},
};

// While a fetch, refresh, toggle or search waits for the service, in any view.
inline constexpr std::string_view kWaitingHeading = "While waiting for the service:";
inline constexpr KeyHelp kWaitingKeyHelp[] = {
    {"Esc", "give up the call (a done toggle is then read back)"},
    {"q, Ctrl-C", "give up the call and quit"},
    {"other keys", "handled once the call is over; d only if the list is unchanged"},
};

}  // namespace tarrydex::tui
