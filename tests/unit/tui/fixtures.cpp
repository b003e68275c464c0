#include "unit/tui/fixtures.hpp"

#include "tui/draw.hpp"

namespace tarrydex::tui::testing {

tarrydex::testing::TestContext& shared_context() {
  static tarrydex::testing::TestContext context;
  return context;
}

App make_app(tarrydex::testing::TestContext& t, bool with_cache) {
  Context& ctx = t.ctx();
  auto client = api::ApiClient::create(ctx.base_url, "token", ctx.transport);
  return App(ctx,
             ideas::IdeaSource(ctx, std::move(client).value(), with_cache ? ctx.open_cache() : std::nullopt,
                               ideas::Rules::application()));
}

App make_app() {
  Context& ctx = shared_context().ctx();
  auto client = api::ApiClient::create(ctx.base_url, "token", ctx.transport);
  return App(ctx,
             ideas::IdeaSource(ctx, std::move(client).value(), std::nullopt, ideas::Rules::application()));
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
  app.page = draw(frame, app);
  return buf;
}

std::string footer(KeyScope scope, bool offline) { return footer_text(scope, offline); }

std::string footer_row(KeyScope scope, bool offline) {
  std::string s = footer_text(scope, offline);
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
    for (std::uint16_t i = x; i < buf.area().width && rest.size() < needle.size(); ++i)
      rest += buf.at(i, y).symbol;
    if (rest.compare(0, needle.size(), needle) == 0) return x;
  }
  return -1;
}

}  // namespace tarrydex::tui::testing
