// The running application: the state (App) with what it needs to act (the
// context, the service and the cache behind the idea source, the
// clipboard), and the loop. The loop waits in one poll(2) for the
// terminal, the resize and continue signals and the service's transfers
// (libcurl's multi interface, through the transport: no thread of its
// own); each event goes through update(), the effects it gives are run,
// and the screen is drawn. A call starts at once and its answer arrives
// later as an event, so keys are handled while calls are in flight.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "context/context.hpp"
#include "core/result.hpp"
#include "ideas/idea_source.hpp"
#include "net/transport.hpp"
#include "term/terminal.hpp"
#include "tui/app.hpp"
#include "tui/clipboard.hpp"
#include "tui/update.hpp"

namespace tarrydex::tui {

class Session {
 public:
  // Opens the cache (absent when that fails); sends nothing. The context
  // must outlive the session.
  static Session create(Context& ctx, api::ApiClient client);
  Session(Context& ctx, ideas::IdeaSource source);
  Session(Session&&) = default;
  Session& operator=(Session&&) = delete;
  ~Session();

  // Shows the cached ideas (or the loading screen), starts the first
  // fetch, and runs the loop until the user leaves. Returns whether a
  // login was asked for, or the error that ended the loop.
  static Result<bool> run(Session session, term::Terminal terminal);

  // The loop over a terminal of any back end (a test's in memory), the first
  // turn's start included the first time. Returns as run() does; after an
  // error of the terminal it may be called again, with the state and the
  // calls in flight as they were.
  Result<bool> loop(term::Terminal& terminal);

  // The loop's steps, for a test that drives the session without the loop:
  // runs effects (a suspend or redraw on `terminal`); takes in what the
  // transfers brought after a poll over `polled`, and the events waiting,
  // each through update() and its effects. Whether anything changed.
  void run_effects(const Effects& effects, term::Terminal& terminal);
  bool deliver(term::Terminal& terminal, std::span<const pollfd> polled);

  Context& ctx;
  ideas::IdeaSource source;
  // Where `y` puts the document; run() installs the system clipboard (with
  // the terminal for its last resort) unless one was given.
  std::unique_ptr<Clipboard> clipboard;
  App app;

 private:
  struct InFlight {
    net::TransferId transfer = 0;
    CallId call = 0;
    CallKind kind = CallKind::Fetch;
    std::string arg;
  };
  void handle(const Event& event, term::Terminal& terminal);
  void start_call(const StartCall& call);
  // The call finished by the idea source's rules, from what the transport
  // brought (or the reason it could not be sent).
  Answer finish(const InFlight& call, Result<net::Response> response, std::optional<Error> unsent);
  void give_up_transfers();

  std::vector<InFlight> in_flight_;
  std::deque<Event> waiting_;
  std::optional<Leave> leaving_;
  bool started_ = false;
};

}  // namespace tarrydex::tui
