/*
 * Gives tests three ways to exercise the application: feeding update() a key on a bare App,
 * running the resulting effects through a Session without its loop, and drawing into a buffer that
 * is read back as text. In the second, Running hands each batch of effects to the session and then
 * settles, so that answers reach the app before the next event.
 */
#include "unit/tui/fixtures.hpp"

#include "tui/draw.hpp"

namespace tarrydex::tui::testing {

App make_app() { return App{}; }

Effects press(App& app, const term::KeyEvent& key) { return update(app, key); }

std::vector<Started> started(const App& app, const Effects& effects) {
  std::vector<Started> out;
  for (const Effect& e : effects) {
    const auto* start = std::get_if<StartCall>(&e);
    if (start == nullptr) continue;
    // A StartCall is matched by its id, so the kind and argument come from app.calls; a call that
    // is no longer listed there yields nothing.
    for (const Call& c : app.calls) {
      if (c.id == start->id) out.emplace_back(c.kind, c.arg);
    }
  }
  return out;
}

bool leaves(const Effects& effects) { return has<Leave>(effects); }

bool leaves_to_log_in(const Effects& effects) {
  for (const Effect& e : effects) {
    if (const auto* leave = std::get_if<Leave>(&e); leave && leave->login) return true;
  }
  return false;
}

Running::Running(tarrydex::testing::TestContext& context, bool with_cache)
    : t(context),
      terminal(term::Terminal::over(screen)),
      session(context.ctx(),
              ideas::IdeaSource(
                  context.ctx(),
                  std::move(api::ApiClient::create(context.ctx().base_url, "token", context.ctx().transport))
                      .value(),
                  with_cache ? context.ctx().open_cache() : std::nullopt, ideas::Rules::application())),
      app(session.app) {}

Effects Running::key(const term::KeyEvent& key) {
  // Set before update(), so that the key is handled at the context's current time.
  app.clock = {t.ctx().clock.now(), t.ctx().clock.monotonic()};
  Effects effects = update(app, key);
  session.run_effects(effects, terminal);
  settle();
  return effects;
}

void Running::call(CallKind kind, std::string arg) {
  const CallId id = ++app.last_call;
  // The entry has to be in app.calls before the effects run, because the StartCall refers to it by
  // id alone.
  app.calls.push_back({id, kind, std::move(arg), {}});
  Effects effects;
  effects.emplace_back(StartCall{id});
  session.run_effects(effects, terminal);
  settle();
}

void Running::settle() {
  while (session.deliver(terminal, {})) {
  }
}

term::Buffer render(const std::function<void(term::Frame&, const State&)>& view, const State& state,
                    std::uint16_t width, std::uint16_t height) {
  term::Buffer buf(term::Rect{0, 0, width, height});
  term::Frame frame(buf);
  view(frame, state);
  return buf;
}

term::Buffer draw_app(App& app, std::uint16_t width, std::uint16_t height) {
  term::Buffer buf(term::Rect{0, 0, width, height});
  term::Frame frame(buf);
  // Kept in the app, so a page key pressed next works from the page just drawn; render() leaves
  // its state untouched.
  app.shown = draw(frame, app);
  return buf;
}

std::string footer(KeyScope scope, bool offline) { return footer_text(scope, offline); }

std::string wide_footer(KeyScope scope, bool offline) {
  const std::string extra = footer_extra(scope, offline);
  return footer_text(scope, offline) + (extra.empty() ? "" : " " + extra + " ");
}

std::string footer_row(KeyScope scope, bool offline) {
  std::string s = footer_text(scope, offline);
  // Relies on footer_text() ending in a blank, since pop_back() drops the last byte whatever it
  // is.
  s.pop_back();
  return s;
}

std::string row(const term::Buffer& buf, std::uint16_t y) {
  std::string s = buf.row_text(y);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

int column_of(const term::Buffer& buf, std::uint16_t y, const std::string& needle) {
  for (std::uint16_t x = 0; x < buf.area().width; ++x) {
    std::string rest;
    // Joins cells until there are as many bytes as in the needle, so the result is a cell column
    // and not a byte offset: in "─┐" the corner is found at 1, though it starts at byte 3. Near
    // the right edge the text may stay too short, and then it cannot match.
    for (std::uint16_t i = x; i < buf.area().width && rest.size() < needle.size(); ++i)
      rest += buf.at(i, y).symbol;
    if (rest.compare(0, needle.size(), needle) == 0) return x;
  }
  return -1;
}

}  // namespace tarrydex::tui::testing
