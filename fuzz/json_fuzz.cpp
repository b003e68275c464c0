// libFuzzer target for the one JSON reader, through every way the program
// reads JSON: the wire records (whole, one idea at a time, in place or from
// a copy, with a fresh reader or one kept across reads), the release
// records and a refused login's body. Any bytes must give a value or an
// error naming a place inside the input, and what is read must survive
// being written back and read again.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "api/json_escape.hpp"
#include "api/models.hpp"
#include "api/refusal.hpp"
#include "update/release.hpp"

namespace {

using tarrydex::Idea;
using tarrydex::Result;
using tarrydex::Status;

[[noreturn]] void fail() { std::abort(); }

// An error reads "<message> at line L column C", with L an existing line
// and C at most that line's length in bytes (0: before its first byte).
void check_position(std::string_view in, const std::string& message) {
  constexpr std::string_view kLine = " at line ";
  constexpr std::string_view kColumn = " column ";
  const std::size_t at = message.rfind(kLine);
  if (at == std::string::npos || at == 0) fail();
  const std::string_view rest = std::string_view(message).substr(at + kLine.size());
  const std::size_t col_at = rest.find(kColumn);
  if (col_at == std::string_view::npos) fail();
  const std::string_view line_text = rest.substr(0, col_at);
  const std::string_view column_text = rest.substr(col_at + kColumn.size());
  std::size_t line = 0;
  std::size_t column = 0;
  auto l = std::from_chars(line_text.data(), line_text.data() + line_text.size(), line);
  auto c = std::from_chars(column_text.data(), column_text.data() + column_text.size(), column);
  if (l.ec != std::errc() || l.ptr != line_text.data() + line_text.size()) fail();
  if (c.ec != std::errc() || c.ptr != column_text.data() + column_text.size()) fail();
  if (line == 0) fail();
  std::size_t start = 0;  // of line `line`
  for (std::size_t n = 1; n < line; ++n) {
    start = in.find('\n', start);
    if (start == std::string_view::npos) fail();
    ++start;
  }
  const std::size_t end = std::min(in.find('\n', start), in.size());
  if (column > end - start) fail();
}

template <class T>
void check_error(std::string_view in, const Result<T>& r) {
  if (!r.ok()) check_position(in, r.error().message());
}

// A reader kept across reads gives what a fresh one gives.
template <class T>
void check_same(const Result<T>& fresh, const Result<T>& kept) {
  if (fresh.ok() != kept.ok()) fail();
  if (fresh.ok() ? !(*fresh == *kept) : fresh.error().message() != kept.error().message()) fail();
}

std::string compact_list(const std::vector<Idea>& ideas) {
  std::string out = "[";
  for (const Idea& idea : ideas) {
    if (out.size() > 1) out += ',';
    out += tarrydex::api::to_json_compact(idea);
  }
  return out + "]";
}

// Both written forms of an idea read back equal.
void check_round_trip(const Idea& idea) {
  auto compact = tarrydex::api::parse_idea(tarrydex::api::to_json_compact(idea));
  if (!compact.ok() || !(*compact == idea)) fail();
  auto pretty = tarrydex::api::parse_idea(tarrydex::api::to_json_pretty(idea));
  if (!pretty.ok() || !(*pretty == idea)) fail();
}

// Reading the envelope one idea at a time gives what reading it whole gives:
// the same ideas or the same error, from a padded copy as well as in place.
void check_one_at_a_time(std::string_view in, const Result<std::vector<Idea>>& whole,
                         tarrydex::api::RecordReader& kept) {
  std::string body(in);
  for (const bool in_place : {false, true}) {
    if (in_place) {
      body.reserve(body.size() + tarrydex::api::kReadPadding);
    } else {
      body.shrink_to_fit();
    }
    std::vector<Idea> got;
    Status each = kept.each_idea_in_response(body, [&](Idea&& idea) { got.push_back(std::move(idea)); });
    if (each.ok() != whole.ok()) fail();
    if (whole.ok() && !(got == *whole)) fail();
    if (!whole.ok() && each.error().message() != whole.error().message()) fail();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  tarrydex::api::RecordReader kept;

  auto idea = tarrydex::api::parse_idea(in);
  check_error(in, idea);
  check_same(idea, kept.idea(in));
  if (idea.ok()) check_round_trip(*idea);

  auto ideas = tarrydex::api::parse_ideas(in);
  check_error(in, ideas);
  check_same(ideas, kept.ideas(in));
  if (ideas.ok()) {
    auto back = tarrydex::api::parse_ideas(compact_list(*ideas));
    if (!back.ok() || !(*back == *ideas)) fail();
  }

  auto envelope = tarrydex::api::parse_ideas_response(in);
  check_error(in, envelope);
  check_same(envelope, kept.ideas_response(in));
  check_one_at_a_time(in, envelope, kept);
  if (envelope.ok()) {
    for (const Idea& i : *envelope) check_round_trip(i);
    auto back = tarrydex::api::parse_ideas_response("{\"data\":" + compact_list(*envelope) + "}");
    if (!back.ok() || !(*back == *envelope)) fail();
  }

  auto one = tarrydex::api::parse_idea_response(in);
  check_error(in, one);
  check_same(one, kept.idea_response(in));
  if (one.ok()) check_round_trip(*one);

  auto login = tarrydex::api::parse_login_response(in);
  check_error(in, login);
  auto login_kept = kept.login_response(in);
  if (login.ok() != login_kept.ok()) fail();
  if (login.ok() && (!(login->user == login_kept->user) || login->token != login_kept->token)) fail();

  // A well-formed record can still carry a version that is not one: that
  // error quotes the version instead of a place.
  auto latest = tarrydex::update::parse_latest_response(in);
  if (!latest.ok() && !latest.error().message().starts_with("invalid version `")) check_error(in, latest);

  // Whatever the reason, written back as a body's message it reads the same.
  const std::string reason = tarrydex::api::refusal_reason(in);
  if (tarrydex::api::refusal_reason("{\"message\":" + tarrydex::json::quoted(reason) + "}") != reason) fail();
  return 0;
}
