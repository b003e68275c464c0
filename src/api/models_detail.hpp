// Internals of the record readers, visible for tests and the fuzzer.
//
// The public readers first try a fast path (simdjson's DOM parser, whose
// SIMD kernel is picked at run time) and fall back to the positioned
// On-Demand decoder whenever the fast path does not accept the input, so
// every error text comes from the positioned decoder. The two must accept
// exactly the same inputs with the same results; the fuzzer checks that.
#pragma once

#include <simdjson.h>

#include <optional>
#include <string_view>
#include <vector>

#include "api/models.hpp"

namespace tarrydex::detail {

Result<Idea> positioned_parse_idea(std::string_view json, simdjson::ondemand::parser& parser);
Result<std::vector<Idea>> positioned_parse_ideas(std::string_view json, simdjson::ondemand::parser& parser);
Result<std::vector<Idea>> positioned_parse_ideas_response(std::string_view json,
                                                          simdjson::ondemand::parser& parser);
Result<Idea> positioned_parse_idea_response(std::string_view json, simdjson::ondemand::parser& parser);
Result<LoginResponse> positioned_parse_login_response(std::string_view json,
                                                      simdjson::ondemand::parser& parser);

// Fast path: a value only when the input is fully valid for the record.
std::optional<Idea> fast_parse_idea(std::string_view json, simdjson::dom::parser& parser);
std::optional<std::vector<Idea>> fast_parse_ideas(std::string_view json, simdjson::dom::parser& parser);
std::optional<std::vector<Idea>> fast_parse_ideas_response(std::string_view json,
                                                           simdjson::dom::parser& parser);
std::optional<Idea> fast_parse_idea_response(std::string_view json, simdjson::dom::parser& parser);
std::optional<LoginResponse> fast_parse_login_response(std::string_view json, simdjson::dom::parser& parser);

}  // namespace tarrydex::detail
