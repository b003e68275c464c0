/*
 * Runs the agent server as one loop around poll: input lines become messages, and a request is
 * answered at once or becomes a Job whose transfer runs while the loop goes on. handle and request
 * pick the handler; start files the Job in jobs_, deliver takes it out when its transfer ends, and
 * finish turns the response into the answer. Changing an idea's state can take two transfers, so
 * finish may hand the Job back to start. The loop works on this state without locks; only the
 * signal handler runs outside its order, and it just writes to a pipe.
 */
#include "mcp/server.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/json_writer.hpp"
#include "core/fd.hpp"
#include "core/version.hpp"
#include "domain/focus_score.hpp"
#include "ideas/idea_source.hpp"
#include "mcp/line_reader.hpp"
#include "mcp/protocol.hpp"
#include "mcp/tools.hpp"

namespace tarrydex::mcp {
namespace {

// The page size of resources/list: with 1200 cached ideas the pages start at 0, 500 and 1000, and
// the last holds 200.
constexpr std::size_t kResourcePage = 500;
constexpr std::string_view kSessionExpired = "Session expired. Please run `tarrydex login` again.";

// SIGTERM and SIGINT, noted on a pipe the loop polls; SIGPIPE ignored, so
// that a client gone away is a failed write, not the end of the process.
class StopSignals {
 public:
  // The pipe and write_end_ are ready before the first handler goes in, so a signal that comes at
  // once has somewhere to write. When the pipe cannot be made, no handler is changed and fd()
  // stays -1, which poll skips.
  StopSignals() {
    if (::pipe2(fds_.data(), O_CLOEXEC | O_NONBLOCK) != 0) return;
    write_end_ = fds_[1];
    struct sigaction sa {};
    sa.sa_handler = &StopSignals::on_signal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, &old_term_);
    ::sigaction(SIGINT, &sa, &old_int_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &old_pipe_);
    installed_ = true;
  }
  // Puts the old handlers back before the pipe is closed; the other way round, a late signal could
  // write to a descriptor number already given to something else.
  ~StopSignals() {
    if (installed_) {
      ::sigaction(SIGTERM, &old_term_, nullptr);
      ::sigaction(SIGINT, &old_int_, nullptr);
      ::sigaction(SIGPIPE, &old_pipe_, nullptr);
    }
    write_end_ = -1;
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  int fd() const { return fds_[0]; }
  // The signal that came, if one did.
  int taken() {
    // The read end does not block, so the loop ends once the pipe is empty. Of several waiting
    // signals the last one read wins; 0 means that none has come.
    unsigned char sig = 0;
    while (::read(fds_[0], &sig, 1) == 1) last_ = sig;
    return last_;
  }

 private:
  static void on_signal(int sig) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    // The `!` uses the result, since a plain cast to void does not quiet GCC's warning. A write
    // that fails on a full pipe loses nothing that matters: the unread bytes already wake the
    // loop.
    if (write_end_ >= 0) (void)!::write(write_end_, &byte, 1);
    errno = saved;
  }
  // Static because a signal handler has no object to work on, so only one StopSignals may live at
  // a time.
  static inline volatile sig_atomic_t write_end_ = -1;
  std::array<int, 2> fds_{-1, -1};
  struct sigaction old_term_ {
  }, old_int_{}, old_pipe_{};
  bool installed_ = false;
  int last_ = 0;
};

// The text member `name` of the line's params into `out` (left empty when
// absent).
Status text_param(std::string_view line, std::string_view name, std::string& out) {
  const std::array<std::string_view, 1> names = {name};
  return read_params(line, names, [&](std::size_t, json::Value& v) { return v.string(out); });
}

// What the transfer in flight is for. A state change goes through ReadState and, if needed,
// Toggle; Resource fetches as Show does but is answered in another form.
enum class Step { List, Search, Show, ReadState, Toggle, Resource };

// One call that waits for the service. It is in jobs_ only while its transfer runs; `call` is kept
// until the answer, which needs the filter or the wanted state again.
struct Job {
  std::string id;  // the request's, as JSON
  Step step;
  ToolCall call;
  std::string arg;  // what the request in flight was made for
  net::TransferId transfer = 0;
  bool resource() const { return step == Step::Resource; }
};

// Show, ReadState and Resource each fetch one idea, so they share a service call. Without a
// default case, a compiler that checks switches can point out a new Step not placed here.
api::ApiClient::Call api_call(Step step) {
  switch (step) {
    case Step::List:
      return api::ApiClient::Call::List;
    case Step::Search:
      return api::ApiClient::Call::Search;
    case Step::Toggle:
      return api::ApiClient::Call::Toggle;
    case Step::Show:
    case Step::ReadState:
    case Step::Resource:
      break;
  }
  return api::ApiClient::Call::Show;
}

class Server {
 public:
  Server(Context& ctx, int out) : ctx_(ctx), out_(out), tools_(tools_listing()) {
    // Said once here; each call says it again, in its result.
    if (std::string why; !source(why)) ctx.out.print_err(fmt::format("tarrydex mcp: {}\n", why));
  }
  ~Server() { give_up(); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void handle(std::string_view line);
  void overlong() {
    send(error_line("null", ErrorCode::InvalidRequest,
                    fmt::format("Invalid Request: a message is at most {} bytes; this line was skipped",
                                kMaxMessageBytes)));
  }
  void deliver(std::span<const pollfd> polled);
  void give_up();
  bool busy() const { return !jobs_.empty(); }
  bool output_failed() const { return output_failed_; }

 private:
  // The first failed write is remembered and later lines are dropped; serve sees the flag and
  // leaves its loop.
  void send(const std::string& line) {
    if (output_failed_) return;
    if (!write_all(out_, line)) output_failed_ = true;
  }
  void answer(const std::string& id, std::string_view result) { send(result_line(id, result)); }
  void refuse(const std::string& id, ErrorCode code, std::string_view message) {
    send(error_line(id, code, message));
  }
  void invalid_params(const Message& m, const Error& why) {
    refuse(m.id, ErrorCode::InvalidParams, "Invalid params: " + why.one_line());
  }

  void request(const Message& m, std::string_view line);
  void initialize(const Message& m, std::string_view line);
  void call_tool(const Message& m, std::string_view line);
  void list_resources(const Message& m, std::string_view line);
  void read_resource(const Message& m, std::string_view line);
  void cancel(std::string_view line);

  // The idea source, opened again when there is none (a login since).
  ideas::IdeaSource* source(std::string& why);
  void start(Job job);
  void finish(Job job, Result<net::Response> response);
  // A failed call's answer: an error result for a tool, an error for a
  // resource.
  void failed(const Job& job, std::string_view message, ErrorCode code = ErrorCode::ServerError);
  template <class T>
  bool settled(const Job& job, ideas::Fetched<T>& got);

  Context& ctx_;
  int out_;
  std::string tools_;
  std::optional<ideas::IdeaSource> source_;
  std::vector<Job> jobs_;
  bool initialized_ = false;
  bool output_failed_ = false;
};

// The pointer leads into source_, so it is good only until settled resets it. On failure `why`
// holds the reason and nothing is kept, so the next call tries again.
ideas::IdeaSource* Server::source(std::string& why) {
  if (!source_) {
    auto opened = ideas::IdeaSource::open(ctx_, ideas::Rules::commands());
    if (!opened) {
      why = opened.error().one_line();
      return nullptr;
    }
    source_.emplace(std::move(opened).value());
  }
  return &*source_;
}

void Server::handle(std::string_view line) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
  auto read = read_message(line);
  if (auto* refusal = std::get_if<Refusal>(&read))
    return refuse(refusal->id, refusal->code, refusal->message);
  const Message& m = std::get<Message>(read);
  switch (m.kind) {
    case Message::Kind::Response:
      return;  // this server asks nothing of the client
    case Message::Kind::Notification:
      if (m.method == "notifications/cancelled") cancel(line);
      if (m.method == "notifications/initialized") initialized_ = true;
      return;
    case Message::Kind::Request:
      return request(m, line);
  }
}

void Server::request(const Message& m, std::string_view line) {
  if (m.method == "initialize") return initialize(m, line);
  if (m.method == "ping") return answer(m.id, "{}");
  // The two methods above work before the handshake, so they must stay ahead of this test.
  if (!initialized_)
    return refuse(m.id, ErrorCode::InvalidRequest, "Invalid Request: initialize comes first");
  if (m.method == "tools/list") return answer(m.id, tools_);
  if (m.method == "tools/call") return call_tool(m, line);
  if (m.method == "resources/list") return list_resources(m, line);
  if (m.method == "resources/templates/list") return answer(m.id, resource_templates_listing());
  if (m.method == "resources/read") return read_resource(m, line);
  refuse(m.id, ErrorCode::MethodNotFound, fmt::format("Method not found: {}", m.method));
}

void Server::initialize(const Message& m, std::string_view line) {
  std::string asked;
  if (Status read = text_param(line, "protocolVersion", asked); !read) return invalid_params(m, read.error());
  initialized_ = true;
  std::string out;
  json::Writer w(out, false);
  w.begin_object().key("protocolVersion").text(negotiate_version(asked));
  w.key("capabilities").begin_object();
  w.key("tools").begin_object().key("listChanged").boolean(false).end_object();
  w.key("resources").begin_object().key("listChanged").boolean(false).end_object();
  w.end_object();
  w.key("serverInfo").begin_object().key("name").text("tarrydex").key("title").text("tarrydex ideas");
  w.key("version").text(kVersion).end_object();
  w.key("instructions")
      .text(
          "The user's ideas, captured with tarrydex. list_ideas, search_ideas and show_idea read them (from "
          "the local cache when the service cannot be reached, and the result says so); set_idea_state marks "
          "one done or open. Each idea is also a resource, tarrydex://idea/{uuid}, as markdown.");
  w.end_object();
  answer(m.id, out);
}

void Server::call_tool(const Message& m, std::string_view line) {
  std::string name;
  if (Status read = text_param(line, "name", name); !read) return invalid_params(m, read.error());
  if (name.empty()) return refuse(m.id, ErrorCode::InvalidParams, "Invalid params: missing field `name`");
  if (!is_tool(name)) return refuse(m.id, ErrorCode::InvalidParams, fmt::format("Unknown tool: {}", name));
  auto call = read_tool_call(name, line);
  // Wrong arguments come back as a tool result marked as an error, which the calling model can
  // read and correct; a missing or unknown tool name is a protocol error instead.
  if (!call) return answer(m.id, error_result(call.error().one_line()));
  Job job{m.id, Step::List, std::move(*call), {}, 0};
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, ListIdeas>) {
          job.step = Step::List;
        } else if constexpr (std::is_same_v<T, SearchIdeas>) {
          job.step = Step::Search;
          job.arg = c.query;
        } else if constexpr (std::is_same_v<T, ShowIdea>) {
          job.step = Step::Show;
          job.arg = c.uuid;
        } else {
          // The wanted state is not sent yet: the idea is read first, and finish decides whether a
          // toggle is needed.
          job.step = Step::ReadState;
          job.arg = c.uuid;
        }
      },
      job.call);
  start(std::move(job));
}

void Server::list_resources(const Message& m, std::string_view line) {
  std::string cursor;
  if (Status read = text_param(line, "cursor", cursor); !read) return invalid_params(m, read.error());
  std::size_t offset = 0;
  if (!cursor.empty()) {
    const auto [end, ec] = std::from_chars(cursor.data(), cursor.data() + cursor.size(), offset);
    // The whole cursor must be a number that fits: `500` is taken, while `500x`, `-1` and a number
    // too large for size_t are refused.
    if (ec != std::errc() || end != cursor.data() + cursor.size())
      return refuse(m.id, ErrorCode::InvalidParams, "Invalid params: not a cursor of this server");
  }
  std::string why;
  ideas::IdeaSource* ideas = source(why);
  if (!ideas) return refuse(m.id, ErrorCode::ServerError, why);
  answer(m.id, resources_listing(ideas->cached_ideas(), offset, kResourcePage));
}

void Server::read_resource(const Message& m, std::string_view line) {
  std::string uri;
  if (Status read = text_param(line, "uri", uri); !read) return invalid_params(m, read.error());
  if (uri.empty()) return refuse(m.id, ErrorCode::InvalidParams, "Invalid params: missing field `uri`");
  auto uuid = idea_of_uri(uri);
  if (!uuid) return refuse(m.id, ErrorCode::ResourceNotFound, fmt::format("Resource not found: {}", uri));
  start(Job{m.id, Step::Resource, ShowIdea{*uuid}, *uuid, 0});
}

void Server::cancel(std::string_view line) {
  static constexpr std::array<std::string_view, 1> kNames = {"requestId"};
  std::string id;
  const Status read = read_params(line, kNames, [&](std::size_t, json::Value& v) { return read_id(v, id); });
  // A cancellation that names no call of ours is dropped, as the protocol
  // has it: the call may have been answered already.
  if (!read || id.empty()) return;
  const auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& j) { return j.id == id; });
  if (it == jobs_.end()) return;
  ctx_.transport.cancel(it->transfer);
  // What it brings now is nobody's, and a cancelled call is not answered.
  jobs_.erase(it);
}

// Files the job under the id of its new transfer, by which deliver finds it. A job that cannot be
// started is answered here, so callers have no result to check.
void Server::start(Job job) {
  std::string why;
  ideas::IdeaSource* ideas = source(why);
  if (!ideas) return failed(job, why);
  auto request = ideas->client().request_for(api_call(job.step), job.arg);
  if (!request) return failed(job, request.error().one_line());
  job.transfer = ctx_.transport.start(*request, ideas->client().policy());
  jobs_.push_back(std::move(job));
}

void Server::failed(const Job& job, std::string_view message, ErrorCode code) {
  // A resource failure is a JSON-RPC error and carries the code. For a tool the code is dropped
  // and the message becomes an error result.
  if (job.resource()) return refuse(job.id, code, message);
  answer(job.id, error_result(message));
}

// Answers a call whose answer has nothing to show; true when it did.
template <class T>
bool Server::settled(const Job& job, ideas::Fetched<T>& got) {
  // The reset below leaves the caller's source and client pointers dangling, so finish must return
  // as soon as settled says true. Other jobs in flight open a new source, or fail, when they
  // finish.
  if (got.outcome == ideas::Outcome::SessionEnded) {
    // The token is gone: later calls find none, as a command would.
    source_.reset();
    failed(job, kSessionExpired);
    return true;
  }
  if (got.has_data()) return false;
  const Error& e = *got.error;
  failed(job, e.one_line(),
         e.is_api(ApiErrorKind::NotFound) ? ErrorCode::ResourceNotFound : ErrorCode::ServerError);
  return true;
}

// Turns the response into an answer, or into the second request of a state change. The two lambdas
// that read the response both move it out, so only one of them may run, and only once.
void Server::finish(Job job, Result<net::Response> response) {
  std::string why;
  ideas::IdeaSource* ideas = source(why);
  if (!ideas) return failed(job, why);
  api::ApiClient& client = ideas->client();
  const api::ApiClient::Call which = api_call(job.step);
  const auto each_idea = [&](const api::ApiClient::Each& each) -> Status {
    return client.each_idea_from(which, std::move(response), each);
  };
  const auto one_idea = [&]() -> Result<Idea> { return client.idea_from(which, std::move(response)); };
  const auto now = ctx_.clock.now();
  switch (job.step) {
    case Step::List: {
      const ListIdeas& a = std::get<ListIdeas>(job.call);
      const std::string today = domain::utc_date(now);
      const std::size_t limit = a.all ? std::numeric_limits<std::size_t>::max() : a.limit;
      auto got = ideas->list_with(each_idea, domain::TopIdeas(a.sort, limit, now),
                                  [&](const Idea& idea) { return a.filter.keeps(idea, today); });
      if (settled(job, got)) return;
      FoundIdeas found{std::move(got.data), got.offline(), std::nullopt};
      if (found.from_cache) found.synced_age = ideas->last_synced_age_text();
      return answer(job.id, ideas_result(found, false));
    }
    case Step::Search: {
      const SearchIdeas& a = std::get<SearchIdeas>(job.call);
      auto got = ideas->search_with(a.query, each_idea, domain::TopIdeas(std::nullopt, a.limit, now));
      if (settled(job, got)) return;
      FoundIdeas found{std::move(got.data), got.offline(), std::nullopt};
      if (found.from_cache) found.synced_age = ideas->last_synced_age_text();
      return answer(job.id, ideas_result(found, true));
    }
    case Step::Show:
    case Step::Resource: {
      auto got = ideas->show_with(job.arg, one_idea);
      if (settled(job, got)) return;
      if (job.resource()) return answer(job.id, resource_contents(got.data));
      return answer(job.id, idea_result(got.data, got.offline()));
    }
    case Step::ReadState: {
      auto got = ideas->show_with(job.arg, one_idea);
      if (settled(job, got)) return;
      // Only the service can tell what the idea is now: the cache may be
      // older.
      if (got.offline()) return failed(job, got.service_error ? got.service_error->one_line() : "offline");
      const bool want_done = std::get<SetIdeaState>(job.call).done;
      // The service is asked to toggle, not to set, so the states are compared first. Asked for
      // done, an idea already done is answered with changed false and no second request goes out.
      if (got.data.is_done() == want_done) return answer(job.id, state_result(got.data, false));
      job.step = Step::Toggle;
      // The uuid from the record replaces the client's text, which may be only its start, so the
      // toggle names the idea that was read. The job keeps its id, so it can still be cancelled in
      // this second round.
      job.arg = std::string(got.data.uuid());
      return start(std::move(job));
    }
    case Step::Toggle: {
      auto got = ideas->toggle_with(one_idea);
      if (settled(job, got)) return;
      return answer(job.id, state_result(got.data, true));
    }
  }
}

void Server::deliver(std::span<const pollfd> polled) {
  for (net::Finished& done : ctx_.transport.advance(polled)) {
    const auto it =
        std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& j) { return j.transfer == done.id; });
    if (it == jobs_.end()) continue;
    // Taken out before finish runs, because finish may push the job back for its toggle, and that
    // can move the vector's elements and leave `it` invalid.
    Job job = std::move(*it);
    jobs_.erase(it);
    finish(std::move(job), std::move(done.response));
  }
}

// Runs on a stop signal and again in the destructor, where jobs_ is then empty and nothing is left
// to do.
void Server::give_up() {
  for (const Job& j : jobs_) ctx_.transport.cancel(j.transfer);
  if (!jobs_.empty()) (void)ctx_.transport.advance({});
  jobs_.clear();
}

}  // namespace

Result<int> serve(Context& ctx, Streams streams) {
  StopSignals signals;
  Server server(ctx, streams.out);
  LineReader reader;
  std::vector<char> buffer(std::size_t{64} << 10);
  std::vector<pollfd> fds;
  bool input_open = true;
  while (true) {
    // Takes all complete lines before waiting: one read can bring several, and poll does not wake
    // for bytes already read.
    while (auto line = reader.next()) {
      if (line->overlong) {
        server.overlong();
      } else {
        server.handle(line->text);
      }
      if (server.output_failed()) break;
    }
    if (server.output_failed()) break;
    if (!input_open && !server.busy()) break;
    fds.clear();
    // The positions matter: the signal pipe is at 0 and the input, while open, at 1. What the
    // transport adds comes after them, so once the input is closed fds[1] may belong to the
    // transport.
    fds.push_back({signals.fd(), POLLIN, 0});
    if (input_open) fds.push_back({streams.in, POLLIN, 0});
    std::optional<std::chrono::milliseconds> due;
    ctx.transport.watch(fds, due);
    // Without a deadline poll waits as long as it takes. Otherwise the wait is cut to a second:
    // 250 ms stays 250, while 3500 ms becomes 1000 and the next turn asks again.
    const int timeout = due ? static_cast<int>(std::min<long long>(due->count(), 1000)) : -1;
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      return Error(fmt::format("Failed to wait for input: {}", os_error_text(errno)));
    }
    if (fds[0].revents & POLLIN) {
      if (const int sig = signals.taken(); sig != 0) {
        server.give_up();
        return sig;
      }
    }
    // Any event counts, not just POLLIN: a closed pipe may report only POLLHUP, and the read then
    // returns 0.
    if (input_open && fds[1].revents != 0) {
      const ssize_t n = ::read(streams.in, buffer.data(), buffer.size());
      if (n > 0) {
        reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // A read error other than these two ends the input as its end does. Lines the reader still
        // gives are handled on the next turn, before the loop may stop.
        reader.finish();
        input_open = false;
      }
    }
    // Called after a timeout as well, so that the transport gets its turn when a deadline is due.
    server.deliver(fds);
  }
  return 0;
}

}  // namespace tarrydex::mcp
