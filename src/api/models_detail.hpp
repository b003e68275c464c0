// Internals of the record readers, visible for tests and the fuzzer.
//
// The public readers first try a fast path (simdjson's DOM parser, whose
// SIMD kernel is picked at run time) and fall back to the positioned
// On-Demand decoder whenever the fast path does not accept the input, so
// every error text comes from the positioned decoder. The two must accept
// exactly the same inputs with the same results; the fuzzer checks that.
#pragma once

#include <simdjson.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "api/models.hpp"

namespace tarrydex::detail {

// JSON member names of each record in declaration order, and the bit set of
// the required ones; both readers match members against these same tables.
inline constexpr std::array<std::string_view, 20> kIdeaNames = {"id",
                                                                "uuid",
                                                                "userId",
                                                                "content",
                                                                "refinedContent",
                                                                "refinementSummary",
                                                                "summaryTitle",
                                                                "actionSteps",
                                                                "creativeAngles",
                                                                "keyQuestions",
                                                                "refinementStatus",
                                                                "refinementConversationId",
                                                                "audioPath",
                                                                "dueDate",
                                                                "priority",
                                                                "syncedAt",
                                                                "createdAt",
                                                                "updatedAt",
                                                                "deletedAt",
                                                                "completedAt"};
inline constexpr std::uint32_t kIdeaRequired =
    (1u << 0) | (1u << 1) | (1u << 2) | (1u << 3) | (1u << 16) | (1u << 17);
inline constexpr std::array<std::string_view, 5> kUserNames = {"id", "name", "email", "email_verified",
                                                               "created_at"};
inline constexpr std::array<std::string_view, 2> kLoginNames = {"user", "token"};
inline constexpr std::array<std::string_view, 1> kEnvelopeNames = {"data"};

// Reads one member of an Idea into `b` with the reader's readers of each
// kind of value, so that which member holds which kind lives in one place:
// `r.int64(v, n)`, `r.idea_text(v, b, m)` (a string), `r.opt_idea_text(v, b,
// m)` (a string or null) and `r.opt_idea_list(v, b, m)` (strings or null).
template <class Reader, class Value>
bool read_idea_member(Reader& r, Value& v, IdeaBuilder& b, Idea::Member m) {
  switch (m) {
    case Idea::kId:
    case Idea::kUserId: {
      std::int64_t n;
      if (!r.int64(v, n)) return false;
      m == Idea::kId ? b.set_id(n) : b.set_user_id(n);
      return true;
    }
    case Idea::kUuid:
    case Idea::kContent:
    case Idea::kCreatedAt:
    case Idea::kUpdatedAt:
      return r.idea_text(v, b, m);
    default:
      return Idea::is_list(m) ? r.opt_idea_list(v, b, m) : r.opt_idea_text(v, b, m);
  }
}

Result<Idea> positioned_parse_idea(std::string_view json, simdjson::ondemand::parser& parser);
Result<std::vector<Idea>> positioned_parse_ideas(std::string_view json, simdjson::ondemand::parser& parser);
Result<std::vector<Idea>> positioned_parse_ideas_response(std::string_view json,
                                                          simdjson::ondemand::parser& parser);
// {"data": [...]} with each idea handed to `each` as soon as it is read;
// `json` is read in place when `capacity` leaves room for the padding.
Status positioned_each_idea_in_response(std::string_view json, std::size_t capacity,
                                        simdjson::ondemand::parser& parser,
                                        const std::function<void(Idea&&)>& each);
Result<Idea> positioned_parse_idea_response(std::string_view json, simdjson::ondemand::parser& parser);
Result<LoginResponse> positioned_parse_login_response(std::string_view json,
                                                      simdjson::ondemand::parser& parser);

// Fast path: a value only when the input is fully valid for the record.
// With `capacity` leaving room for the parser's padding the input is read
// where it lies, else copied.
std::optional<Idea> fast_parse_idea(std::string_view json, simdjson::dom::parser& parser,
                                    std::size_t capacity = 0);
std::optional<std::vector<Idea>> fast_parse_ideas(std::string_view json, simdjson::dom::parser& parser,
                                                  std::size_t capacity = 0);
std::optional<std::vector<Idea>> fast_parse_ideas_response(std::string_view json,
                                                           simdjson::dom::parser& parser,
                                                           std::size_t capacity = 0);
std::optional<Idea> fast_parse_idea_response(std::string_view json, simdjson::dom::parser& parser,
                                             std::size_t capacity = 0);
std::optional<LoginResponse> fast_parse_login_response(std::string_view json, simdjson::dom::parser& parser,
                                                       std::size_t capacity = 0);

}  // namespace tarrydex::detail
