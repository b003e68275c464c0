#include "unit/tui/app_session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "tui/loop.hpp"
#include "unit/tui/fixtures.hpp"

namespace tarrydex::tui::testing {
namespace {

std::string form_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string data_of(const std::vector<Idea>& ideas) {
  std::string body = "{\"data\":[";
  for (std::size_t i = 0; i < ideas.size(); ++i) body += (i ? "," : "") + to_json_compact(ideas[i]);
  return body + "]}";
}

net::Response respond(long status, std::string body) {
  net::Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Idea seeded(std::string uuid, std::string title, std::string content, std::string created) {
  Idea idea = make_idea(std::move(uuid), std::move(content));
  idea.set_summary_title(std::move(title));
  idea.set_created_at(created);
  idea.set_updated_at(std::move(created));
  return idea;
}

}  // namespace

IdeaService::IdeaService(tarrydex::testing::TestContext& t) : base_(t.url("")) {
  t.transport().handler = [this](const net::Request& request, const net::Policy& policy) {
    return answer(request, policy);
  };
}

int IdeaService::count(const std::string& request) const {
  return static_cast<int>(std::count(requests.begin(), requests.end(), request));
}

Result<net::Response> IdeaService::answer(const net::Request& request, const net::Policy& policy) {
  std::string path = request.url.substr(base_.size());
  const std::string query = path.find('?') == std::string::npos ? "" : path.substr(path.find('?') + 1);
  path = path.substr(0, path.find('?'));
  requests.push_back(request.method + " " + path);
  if (on_request) on_request(requests.back());
  if (stalls > 0) {
    --stalls;
    if (!policy.keep_going) {
      ADD_FAILURE() << "a call that cannot be abandoned";
      return Error("stalled");
    }
    if (stall_after_applying) (void)carry_out(request.method, path, query);
    while (policy.keep_going()) {
    }
    return Error::cancelled("the request was cancelled");
  }
  if (answer_when) {
    if (!policy.keep_going) {
      ADD_FAILURE() << "a call that cannot be abandoned";
      return Error("blocked");
    }
    while (!answer_when()) {
      if (!policy.keep_going()) return Error::cancelled("the request was cancelled");
    }
  }
  if (slow > 0) {
    --slow;
    if (policy.keep_going && !policy.keep_going()) return Error::cancelled("the request was cancelled");
  }
  if (down) return Error("Could not connect to server");
  return carry_out(request.method, path, query);
}

net::Response IdeaService::carry_out(const std::string& method, const std::string& path,
                                     const std::string& query) {
  if (method == "GET" && path == "/ideas") {
    if (list_status) return respond(*list_status, "{}");
    return respond(200, data_of(ideas));
  }
  if (method == "GET" && path == "/ideas/search") {
    const std::string q = lower(form_decode(query.substr(query.find('=') + 1)));
    std::vector<Idea> found;
    for (const Idea& idea : ideas) {
      if (lower(std::string(idea.summary_title().value_or(""))).find(q) != std::string::npos ||
          lower(std::string(idea.content())).find(q) != std::string::npos)
        found.push_back(idea);
    }
    return respond(200, data_of(found));
  }
  const std::string prefix = "/ideas/";
  const std::string complete = "/complete";
  if (method == "GET" && path.starts_with(prefix)) {
    for (const Idea& idea : ideas) {
      if (idea.uuid() == path.substr(prefix.size()))
        return respond(200, "{\"data\":" + to_json_compact(idea) + "}");
    }
  }
  if (method == "POST" && path.starts_with(prefix) && path.ends_with(complete)) {
    const std::string uuid = path.substr(prefix.size(), path.size() - prefix.size() - complete.size());
    for (Idea& idea : ideas) {
      if (idea.uuid() != uuid) continue;
      idea.set_completed_at(idea.is_done() ? std::nullopt
                                           : std::optional<std::string_view>("2025-03-10T12:00:00.000000Z"));
      return respond(200, "{\"data\":" + to_json_compact(idea) + "}");
    }
  }
  return respond(404, "{\"message\":\"Not found\"}");
}

std::vector<Idea> seed_ideas() {
  Idea rain = seeded("a1b2c3d4-1111-4aaa-8aaa-000000000001", "Rain barrel",
                     "Build a rain barrel for the garden", "2025-03-01T09:00:00.000000Z");
  rain.set_refined_content("Collect roof water in a 200 l barrel with a tap and an overflow.");
  rain.set_refinement_summary("Made it concrete: size, tap, overflow.");
  rain.set_action_steps(std::vector<std::string>{"Measure the downpipe", "Buy a barrel"});
  rain.set_creative_angles(std::vector<std::string>{"Paint it"});
  rain.set_key_questions(std::vector<std::string>{"Is it allowed?"});
  rain.set_refinement_status("completed");
  rain.set_priority("high");
  rain.set_due_date("2030-06-01");
  Idea blog = seeded("a1b2c3d4-2222-4bbb-8bbb-000000000002", "Straßenfest-Blog",
                     "Über Straßenfeste schreiben", "2025-03-02T09:00:00.000000Z");
  blog.set_priority("low");
  Idea bread = seeded("b7e8f9a0-3333-4ccc-8ccc-000000000003", "Sourdough", "Learn to bake sourdough bread",
                      "2025-03-03T09:00:00.000000Z");
  bread.set_completed_at("2025-03-05T09:00:00.000000Z");
  return {rain, blog, bread};
}

AppSession::AppSession(std::uint16_t width, std::uint16_t height, bool with_cache)
    : screen(width, height), terminal(term::Terminal::over(screen)), app(make_app(t, with_cache)) {}

void AppSession::start() {
  app.start_loading();
  run();
}

bool AppSession::resume() {
  if (left) ADD_FAILURE() << "a key after the user has left";
  run();
  return !left;
}

bool AppSession::press(const std::string& bytes) {
  if (left) ADD_FAILURE() << "a key after the user has left";
  screen.type(bytes).idle();
  run();
  return !left;
}

void AppSession::run() {
  auto ended = run_loop(app, terminal);
  if (ended) {
    left = *ended;
  } else {
    EXPECT_EQ(ended.error().message(), "the scripted input has run out");
  }
}

std::string AppSession::row(std::uint16_t y) const { return testing::row(terminal.frame(), y); }

std::string AppSession::text() const {
  std::string out;
  for (std::uint16_t y = 0; y < terminal.frame().area().height; ++y) out += row(y) + "\n";
  return out;
}

bool AppSession::shows(const std::string& needle) const { return row_of(needle) >= 0; }

int AppSession::row_of(const std::string& needle) const {
  for (std::uint16_t y = 0; y < terminal.frame().area().height; ++y) {
    if (terminal.frame().row_text(y).find(needle) != std::string::npos) return y;
  }
  return -1;
}

std::optional<std::string> AppSession::highlighted() const {
  for (std::uint16_t y = 0; y < terminal.frame().area().height; ++y) {
    if (terminal.frame().at(0, y).bg == term::colors::DarkGray) return row(y);
  }
  return std::nullopt;
}

}  // namespace tarrydex::tui::testing
