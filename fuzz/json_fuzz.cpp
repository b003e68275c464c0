// libFuzzer target for the record decoder: every reader must either fail
// cleanly or give a record whose compact and pretty texts read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "api/models.hpp"
#include "api/models_detail.hpp"

namespace {

void check_round_trip(const tarrydex::Idea& idea) {
  auto compact = tarrydex::parse_idea(tarrydex::to_json_compact(idea));
  if (!compact.ok() || !(*compact == idea)) std::abort();
  auto pretty = tarrydex::parse_idea(tarrydex::to_json_pretty(idea));
  if (!pretty.ok() || !(*pretty == idea)) std::abort();
}

bool operator==(const tarrydex::LoginResponse& a, const tarrydex::LoginResponse& b) {
  return a.user == b.user && a.token == b.token;
}

// The fast path may only accept what the positioned decoder accepts, with
// the same result, whether it reads a copy or the text where it lies; and
// the two ways of reading agree with each other.
template <class Fast, class Positioned>
void check_agree(std::string_view in, Fast&& fast, Positioned&& positioned) {
  simdjson::dom::parser dom;
  simdjson::ondemand::parser ondemand;
  auto quick = fast(in, dom, std::size_t{0});
  std::string padded(in);
  padded.reserve(padded.size() + tarrydex::kReadPadding);
  auto in_place = fast(padded, dom, padded.capacity());
  if (quick.has_value() != in_place.has_value() || (quick && !(*quick == *in_place))) std::abort();
  auto exact = positioned(in, ondemand);
  if (quick && (!exact.ok() || !(*quick == *exact))) std::abort();
}

// Reading one idea at a time gives what reading the whole answer gives: the
// same ideas or the same error, from a padded copy as well as in place.
void check_one_at_a_time(std::string_view in) {
  simdjson::ondemand::parser whole_parser;
  simdjson::ondemand::parser each_parser;
  auto whole = tarrydex::detail::positioned_parse_ideas_response(in, whole_parser);
  std::string body(in);
  for (const bool in_place : {false, true}) {
    if (in_place) body.reserve(body.size() + tarrydex::kReadPadding);
    std::vector<tarrydex::Idea> got;
    auto each = tarrydex::detail::positioned_each_idea_in_response(
        body, in_place ? body.capacity() : body.size(), each_parser,
        [&](tarrydex::Idea&& idea) { got.push_back(std::move(idea)); });
    if (each.ok() != whole.ok()) std::abort();
    if (whole.ok() && !(got == *whole)) std::abort();
    if (!whole.ok() && each.error().message() != whole.error().message()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  using namespace tarrydex::detail;
  check_agree(in, fast_parse_idea, positioned_parse_idea);
  check_agree(in, fast_parse_ideas, positioned_parse_ideas);
  check_agree(in, fast_parse_ideas_response, positioned_parse_ideas_response);
  check_agree(in, fast_parse_idea_response, positioned_parse_idea_response);
  check_agree(in, fast_parse_login_response, positioned_parse_login_response);
  check_one_at_a_time(in);
  if (auto idea = tarrydex::parse_idea(in); idea.ok()) check_round_trip(*idea);
  if (auto ideas = tarrydex::parse_ideas_response(in); ideas.ok()) {
    for (const auto& idea : *ideas) check_round_trip(idea);
    auto back = tarrydex::parse_ideas("[" + [&] {
      std::string joined;
      for (const auto& idea : *ideas) joined += (joined.empty() ? "" : ",") + tarrydex::to_json_compact(idea);
      return joined;
    }() + "]");
    if (!back.ok() || !(*back == *ideas)) std::abort();
  }
  (void)tarrydex::parse_idea_response(in);
  (void)tarrydex::parse_login_response(in);
  (void)tarrydex::parse_ideas(in);
  return 0;
}
