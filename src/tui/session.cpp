#include "tui/session.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

#include "domain/markdown.hpp"
#include "tui/draw.hpp"

namespace tarrydex::tui {
namespace {

// The longest wait with nothing to wait for: an idle turn draws nothing,
// so waking costs no more than the look.
constexpr std::chrono::milliseconds kIdleWait{100};

api::ApiClient::Call api_call(CallKind kind) {
  switch (kind) {
    case CallKind::Fetch:
      return api::ApiClient::Call::List;
    case CallKind::Toggle:
      return api::ApiClient::Call::Toggle;
    case CallKind::ReadBack:
      return api::ApiClient::Call::Show;
    case CallKind::Search:
      break;
  }
  return api::ApiClient::Call::Search;
}

}  // namespace

Session Session::create(Context& ctx, api::ApiClient client) {
  return Session(ctx,
                 ideas::IdeaSource(ctx, std::move(client), ctx.open_cache(), ideas::Rules::application()));
}

Session::Session(Context& c, ideas::IdeaSource s) : ctx(c), source(std::move(s)) {}

Session::~Session() { give_up_transfers(); }

void Session::give_up_transfers() {
  // Whatever they bring now is nobody's.
  for (const InFlight& f : in_flight_) ctx.transport.cancel(f.transfer);
  if (!in_flight_.empty()) (void)ctx.transport.advance({});
  in_flight_.clear();
}

Answer Session::finish(const InFlight& call, Result<net::Response> response, std::optional<Error> unsent) {
  api::ApiClient& client = source.client();
  const api::ApiClient::Call which = api_call(call.kind);
  Answer answer{call.call, {}};
  const auto each_idea = [&](const api::ApiClient::Each& each) -> Status {
    if (unsent) return *unsent;
    return client.each_idea_from(which, std::move(response), each);
  };
  const auto one_idea = [&]() -> Result<Idea> {
    if (unsent) return *unsent;
    return client.idea_from(which, std::move(response));
  };
  const auto every = [this] { return domain::TopIdeas(std::nullopt, SIZE_MAX, ctx.clock.now()); };
  switch (call.kind) {
    case CallKind::Fetch: {
      auto got = source.list_with(each_idea, every());
      if (got.offline()) answer.synced_age = source.last_synced_age_text();
      answer.result = std::move(got);
      break;
    }
    case CallKind::Search:
      answer.result = source.search_with(call.arg, each_idea, every());
      break;
    case CallKind::Toggle:
      answer.result = source.toggle_with(one_idea);
      break;
    case CallKind::ReadBack:
      answer.result = source.show_with(call.arg, one_idea);
      break;
  }
  return answer;
}

void Session::start_call(const StartCall& start) {
  const auto call =
      std::find_if(app.calls.begin(), app.calls.end(), [&](const Call& c) { return c.id == start.id; });
  if (call == app.calls.end()) return;
  InFlight flight{0, call->id, call->kind, call->arg};
  auto request = source.client().request_for(api_call(flight.kind), flight.arg);
  if (!request) {
    waiting_.emplace_back(finish(flight, Error("not sent"), std::move(request).error()));
    return;
  }
  flight.transfer = ctx.transport.start(*request, source.client().policy());
  in_flight_.push_back(std::move(flight));
}

void Session::run_effects(const Effects& effects, term::Terminal& terminal) {
  for (const Effect& effect : effects) {
    if (const auto* call = std::get_if<StartCall>(&effect)) {
      start_call(*call);
    } else if (const auto* cancel = std::get_if<CancelCall>(&effect)) {
      for (const InFlight& f : in_flight_) {
        if (f.call == cancel->id) ctx.transport.cancel(f.transfer);
      }
    } else if (const auto* copy = std::get_if<CopyIdea>(&effect)) {
      if (copy->index >= app.ideas.size()) continue;
      const std::string document = domain::idea_to_markdown(app.ideas[copy->index]);
      waiting_.emplace_back(Copied{clipboard ? clipboard->set_text(document) : Error("no clipboard")});
    } else if (std::holds_alternative<Suspend>(effect)) {
      terminal.suspend();
    } else if (std::holds_alternative<RedrawAll>(effect)) {
      terminal.redraw_all();
    } else if (const auto* leave = std::get_if<Leave>(&effect)) {
      leaving_ = *leave;
    }
  }
}

void Session::handle(const Event& event, term::Terminal& terminal) {
  app.clock = {ctx.clock.now(), ctx.clock.monotonic()};
  run_effects(update(app, event), terminal);
}

bool Session::deliver(term::Terminal& terminal, std::span<const pollfd> polled) {
  for (net::Finished& done : ctx.transport.advance(polled)) {
    const auto it = std::find_if(in_flight_.begin(), in_flight_.end(),
                                 [&](const InFlight& f) { return f.transfer == done.id; });
    if (it == in_flight_.end()) continue;
    const InFlight flight = std::move(*it);
    in_flight_.erase(it);
    waiting_.emplace_back(finish(flight, std::move(done.response), std::nullopt));
  }
  bool any = false;
  while (!waiting_.empty() && !leaving_) {
    const Event event = std::move(waiting_.front());
    waiting_.pop_front();
    handle(event, terminal);
    any = true;
  }
  return any;
}

Result<bool> Session::loop(term::Terminal& terminal) {
  if (!started_) {
    started_ = true;
    app.clock = {ctx.clock.now(), ctx.clock.monotonic()};
    run_effects(start(app, source.cached_ideas()), terminal);
  }
  // The screen follows from the state and the terminal's size alone. A wait
  // that brought nothing changed neither, so the frame on screen still
  // stands and building it again would only burn CPU (with huge ideas, a
  // lot of it).
  bool changed = true;
  std::vector<pollfd> fds;
  while (!leaving_) {
    if (changed) {
      if (Status drawn = terminal.draw([this](term::Frame& frame) { app.shown = draw(frame, app); });
          !drawn) {
        return std::move(drawn).error();
      }
    }
    fds.clear();
    std::optional<std::chrono::milliseconds> due;
    ctx.transport.watch(fds, due);
    if (!waiting_.empty()) due = std::chrono::milliseconds(0);
    if (due && due->count() == 0) {
      // Something is in already: no wait, and no key read before it.
      changed = deliver(terminal, {});
      continue;
    }
    auto event = terminal.poll_event(due ? std::min(*due, kIdleWait) : kIdleWait, fds);
    if (!event) return std::move(event).error();
    // The transfers were waited for along with the terminal.
    changed = deliver(terminal, fds);
    if (leaving_ || !*event) continue;
    std::visit([&](const auto& e) { handle(Event(e), terminal); }, **event);
    changed = true;
    // A paste brings many keys in one read: they are all handled before
    // the next frame, rather than a frame drawn for each.
    while (!leaving_) {
      const auto more = terminal.take_ready_event();
      if (!more) break;
      std::visit([&](const auto& e) { handle(Event(e), terminal); }, *more);
    }
  }
  give_up_transfers();
  return leaving_->login;
}

Result<bool> Session::run(Session session, term::Terminal terminal) {
  // Standard error would scribble over the screen: what goes there (a cache
  // warning, say) waits until the terminal is back.
  session.ctx.out.hold_errors();
  if (!session.clipboard) {
    session.clipboard = std::make_unique<SystemClipboard>(
        [&terminal](std::string_view bytes) { return terminal.write_raw(bytes); });
  }
  Result<bool> ended = session.loop(terminal);
  // The clipboard writes through the terminal; let it go before the terminal.
  session.clipboard.reset();
  terminal.restore();
  session.ctx.out.release_errors();
  return ended;
}

}  // namespace tarrydex::tui
