// The server's tools: what each is called and does (the listing of
// tools/list, schemas included), how a call's arguments are read and
// checked, and the results they give. Pure: the server asks the idea source
// and hands what it found here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/models.hpp"
#include "core/result.hpp"
#include "domain/filter.hpp"
#include "domain/sort_order.hpp"

namespace tarrydex::mcp {

struct ListIdeas {
  domain::SortOrder sort = domain::SortOrder::Smart;
  std::size_t limit = domain::kDefaultLimit;
  bool all = false;
  domain::IdeaFilter filter;
};
struct SearchIdeas {
  std::string query;
  std::size_t limit = domain::kDefaultLimit;
};
struct ShowIdea {
  std::string uuid;
};
struct SetIdeaState {
  std::string uuid;
  bool done = true;
};
using ToolCall = std::variant<ListIdeas, SearchIdeas, ShowIdea, SetIdeaState>;

// The result of tools/list, as compact JSON.
std::string tools_listing();
// Whether `name` is one of the tools.
bool is_tool(std::string_view name);
// The call of tool `name` with the arguments of the tools/call request on
// `line`; an error names the argument that is wrong and why.
Result<ToolCall> read_tool_call(std::string_view name, std::string_view line);

// What a listing tool found: the ideas, and whether they came from the
// cache (with the age of the last sync when it is known).
struct FoundIdeas {
  std::vector<Idea> ideas;
  bool from_cache = false;
  std::optional<std::string> synced_age;
};
// The results of tools/call, as compact JSON.
std::string ideas_result(const FoundIdeas& found, bool search);
std::string idea_result(const Idea& idea, bool from_cache);
std::string state_result(const Idea& idea, bool changed);
std::string error_result(std::string_view message);

// Resources: each idea as markdown at tarrydex://idea/{uuid}.
inline constexpr std::string_view kIdeaUriPrefix = "tarrydex://idea/";
// The uuid (or prefix) a resource URI names; none for another URI.
std::optional<std::string> idea_of_uri(std::string_view uri);
// A page of resources/list over `ideas` from `offset`, with the cursor of
// the next page when there is one.
std::string resources_listing(const std::vector<Idea>& ideas, std::size_t offset, std::size_t page);
std::string resource_templates_listing();
std::string resource_contents(const Idea& idea);

}  // namespace tarrydex::mcp
