// Shared pieces of the application's unit tests: ideas, an App that talks to
// nothing unless told, and rendering a view into a buffer of a fixed size.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "support/ideas.hpp"
#include "support/test_context.hpp"
#include "term/buffer.hpp"
#include "term/terminal.hpp"
#include "tui/app.hpp"

namespace tarrydex::tui::testing {

using tarrydex::testing::data_of;
using tarrydex::testing::data_one;
using tarrydex::testing::make_idea;

// An App on a shared context whose transport answers nothing, without a cache.
App make_app();
// An App on `t`'s context, with the cache under its cache home unless told.
App make_app(tarrydex::testing::TestContext& t, bool with_cache = true);

term::Buffer render(const std::function<void(term::Frame&, const State&)>& view, const State& state,
                    std::uint16_t width, std::uint16_t height);
// The app's screen as the loop draws it, with the page it publishes for
// the page keys.
term::Buffer draw_app(App& app, std::uint16_t width, std::uint16_t height);
// A view's key help as its footer starts with it, from the key map (whose
// own test holds the texts): " Tab:tabs  j/k:nav  … q:quit ".
std::string footer(KeyScope scope, bool offline = false);
// The same as a row shows it alone, without the blank after it.
std::string footer_row(KeyScope scope, bool offline = false);
// A row's text with trailing blanks removed.
std::string row(const term::Buffer& buf, std::uint16_t y);
// The column at which `needle` starts on row y (in cells), or -1.
int column_of(const term::Buffer& buf, std::uint16_t y, const std::string& needle);

}  // namespace tarrydex::tui::testing
