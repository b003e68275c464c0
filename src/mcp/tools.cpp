/*
 * Describes the four tools and the idea resource to an agent client, and translates between its
 * JSON and the program's own types. tool_table feeds both the listing and is_tool; read_tool_call
 * turns a call's line into a typed value through rules, one for each argument; the result builders
 * write JSON objects that the server wraps in its answers. Nothing here calls the service, and the
 * only lasting state is the table, built once. Schemas, rules and results describe the same data
 * in separate places, so a changed argument or member must be changed in the matching ones too.
 */
#include "mcp/tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "api/json_writer.hpp"
#include "core/text.hpp"
#include "domain/markdown.hpp"
#include "domain/words.hpp"
#include "ideas/idea_source.hpp"
#include "mcp/protocol.hpp"

namespace tarrydex::mcp {
namespace {

using json::Writer;

// --- schemas ---

void names_array(Writer& w, std::span<const std::string_view> names) {
  w.begin_array();
  for (std::string_view n : names) w.text(n);
  w.end_array();
}

std::string joined(std::span<const std::string_view> names) {
  std::string out;
  for (std::string_view n : names) {
    // The comma goes before each name but the first: `a` and `b` give `a, b`, and no names give an
    // empty text.
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

// Checks the shape alone: 2024-99-99 fits it too. The value itself goes through domain::parse_date
// in date_arg.
constexpr std::string_view kDatePattern = "^[0-9]{4}-[0-9]{2}-[0-9]{2}$";

void property(Writer& w, std::string_view name, std::string_view type, std::string_view description) {
  w.key(name).begin_object().key("type").text(type).key("description").text(description).end_object();
}

// `fallback` is only told to the client; nothing here applies it when the argument is left out.
void enum_property(Writer& w, std::string_view name, std::span<const std::string_view> names,
                   std::string_view description, std::optional<std::string_view> fallback = std::nullopt) {
  w.key(name).begin_object().key("type").text("string").key("enum");
  names_array(w, names);
  if (fallback) w.key("default").text(*fallback);
  w.key("description").text(description).end_object();
}

// Says what limit_arg accepts, a whole number from 1 up with no upper bound, so the two change
// together.
void limit_property(Writer& w) {
  w.key("limit")
      .begin_object()
      .key("type")
      .text("integer")
      .key("minimum")
      .integer(1)
      .key("default")
      .integer(static_cast<std::int64_t>(domain::kDefaultLimit))
      .key("description")
      .text("The most ideas to return")
      .end_object();
}

void date_property(Writer& w, std::string_view name, std::string_view description) {
  w.key(name)
      .begin_object()
      .key("type")
      .text("string")
      .key("pattern")
      .text(kDatePattern)
      .key("description")
      .text(description)
      .end_object();
}

// A text that may not be empty.
void text_property(Writer& w, std::string_view name, std::string_view description) {
  // minLength goes with the test for an empty text in text_arg, which still refuses a client that
  // does not follow the schema.
  w.key(name)
      .begin_object()
      .key("type")
      .text("string")
      .key("minLength")
      .integer(1)
      .key("description")
      .text(description)
      .end_object();
}

void uuid_property(Writer& w) {
  text_property(w, "uuid", "The idea's uuid, or the start of it when that names one idea");
}

// The idea record, as the commands print it with --json: every member, an
// absent one as null.
void idea_schema(Writer& w) {
  w.begin_object().key("type").text("object").key("properties").begin_object();
  for (const api::IdeaMemberInfo& m : api::kIdeaMembers) {
    w.key(m.json_name).begin_object().key("type");
    // The key `type` is already written, so each case must begin with its value. The list case
    // then adds `items` to the same object.
    switch (m.kind) {
      case api::IdeaMemberInfo::Kind::Integer:
        w.text("integer");
        break;
      case api::IdeaMemberInfo::Kind::Text:
        // `required` decides here only whether null is allowed. The schema's own list of required
        // names, written below, holds every member, because an absent one is present as null.
        if (m.required) {
          w.text("string");
        } else {
          w.begin_array().text("string").text("null").end_array();
        }
        break;
      case api::IdeaMemberInfo::Kind::TextList:
        w.begin_array().text("array").text("null").end_array();
        w.key("items").begin_object().key("type").text("string").end_object();
        break;
    }
    w.end_object();
  }
  w.end_object().key("required").begin_array();
  for (const api::IdeaMemberInfo& m : api::kIdeaMembers) w.text(m.json_name);
  w.end_array().end_object();
}

// Leaves two objects open, the schema and its properties, for the caller to fill.
// object_schema_end closes both, so the two must be called in pairs.
void object_schema_start(Writer& w) {
  w.begin_object().key("type").text("object").key("properties").begin_object();
}

void object_schema_end(Writer& w, std::span<const std::string_view> required) {
  w.end_object();
  if (!required.empty()) {
    w.key("required");
    names_array(w, required);
  }
  // Closes the schema to names it does not list. A new argument therefore needs a property as well
  // as a rule, and a new result member has to be described in the output schema.
  w.key("additionalProperties").boolean(false).end_object();
}

void ideas_output_schema(Writer& w) {
  object_schema_start(w);
  w.key("ideas").begin_object().key("type").text("array").key("items");
  idea_schema(w);
  w.end_object();
  property(w, "count", "integer", "How many ideas there are");
  property(w, "from_cache", "boolean", "The service could not be reached: these are the cached ideas");
  // Not among the required names, since ideas_result leaves it out when the answer is fresh or the
  // age is not known.
  property(w, "synced_age", "string", "With from_cache: how long ago the cache was last synced");
  static constexpr std::array<std::string_view, 3> kRequired = {"ideas", "count", "from_cache"};
  object_schema_end(w, kRequired);
}

// `state` picks the result of set_idea_state, which state_result writes; otherwise it is that of
// show_idea, from idea_result. Both write the names required here without a condition.
void idea_output_schema(Writer& w, bool state) {
  object_schema_start(w);
  w.key("idea");
  idea_schema(w);
  if (state) {
    property(w, "changed", "boolean", "Whether the idea's state was changed (false: it was so already)");
    enum_property(w, "state", domain::kStateNames, "The idea's state now");
    static constexpr std::array<std::string_view, 3> kRequired = {"idea", "changed", "state"};
    object_schema_end(w, kRequired);
  } else {
    property(w, "markdown", "string", "The idea as a markdown document");
    property(w, "from_cache", "boolean", "The service could not be reached: this is the cached idea");
    static constexpr std::array<std::string_view, 3> kRequired = {"idea", "markdown", "from_cache"};
    object_schema_end(w, kRequired);
  }
}

// The hints that are set tool by tool; annotations writes the destructive and open-world ones as
// false for every tool.
struct Hints {
  bool read_only;
  bool idempotent;
};

void annotations(Writer& w, std::string_view title, Hints hints) {
  w.key("annotations")
      .begin_object()
      .key("title")
      .text(title)
      .key("readOnlyHint")
      .boolean(hints.read_only)
      .key("destructiveHint")
      .boolean(false)
      .key("idempotentHint")
      .boolean(hints.idempotent)
      .key("openWorldHint")
      .boolean(false)
      .end_object();
}

// One row of the tool list. `input` and `output` each write one complete schema object, as the
// value of a key that tools_listing has just written.
struct ToolInfo {
  std::string_view name;
  std::string_view title;
  std::string_view description;
  Hints hints;
  std::function<void(Writer&)> input;
  std::function<void(Writer&)> output;
};

const std::vector<ToolInfo>& tool_table() {
  // Built on the first call and kept, so references to it stay good; clients see the rows in this
  // order. read_tool_call matches the names again and reads one without a branch of its own as
  // set_idea_state, so a new row needs a branch there.
  static const std::vector<ToolInfo> tools = {
      {"list_ideas",
       "List ideas",
       "List your ideas as `tarrydex list` does: the first 20 in the smart order (by focus score) unless "
       "told otherwise. The filters narrow the list before the sort and the limit. Changes nothing; when "
       "the service cannot be reached, the cached ideas are listed and the result says so.",
       {true, true},
       [](Writer& w) {
         object_schema_start(w);
         enum_property(w, "sort", domain::kSortOrderNames,
                       "smart (focus score: priority, due date, age), priority, newest or oldest", "smart");
         limit_property(w);
         property(w, "all", "boolean", "Every idea: no limit");
         enum_property(w, "state", domain::kStateNames, "Only open or only done ideas");
         // Written out by hand, as enum_property describes a single text and this is a list of
         // them: the enum sits in `items`, and the description belongs to the array.
         w.key("priority").begin_object().key("type").text("array").key("items").begin_object();
         w.key("type").text("string").key("enum");
         names_array(w, domain::kPriorityNames);
         w.end_object()
             .key("description")
             .text("Only these priorities (none: ideas without one)")
             .end_object();
         date_property(w, "due_before", "Only ideas due before this date (YYYY-MM-DD)");
         property(w, "overdue", "boolean", "Only open ideas due before today (UTC)");
         date_property(w, "since", "Only ideas created on or after this date (YYYY-MM-DD)");
         // Nothing is required, so a call without arguments is a valid listing.
         object_schema_end(w, {});
       },
       ideas_output_schema},
      {"search_ideas",
       "Search ideas",
       "Search your ideas' texts (title, content, refinement, steps, angles, questions) as `tarrydex "
       "search` does, without regard to case. Changes nothing; when the service cannot be reached, the "
       "cached ideas are searched and the result says so.",
       {true, true},
       [](Writer& w) {
         object_schema_start(w);
         text_property(w, "query", "The words to look for, as one text");
         limit_property(w);
         static constexpr std::array<std::string_view, 1> kRequired = {"query"};
         object_schema_end(w, kRequired);
       },
       ideas_output_schema},
      {"show_idea",
       "Show an idea",
       "One idea as a markdown document (the text of `tarrydex show --markdown`: title, refined content, "
       "action steps, creative angles, key questions, metadata) and its record. Changes nothing; from the "
       "cache when the service cannot be reached.",
       {true, true},
       [](Writer& w) {
         object_schema_start(w);
         uuid_property(w);
         static constexpr std::array<std::string_view, 1> kRequired = {"uuid"};
         object_schema_end(w, kRequired);
       },
       [](Writer& w) { idea_output_schema(w, false); }},
      {"set_idea_state",
       "Mark an idea done or open",
       "Marks one idea done or open on the service, as `tarrydex done --state` does: only when it is not "
       "in that state already, so calling it twice changes nothing the second time. The result says "
       "whether it changed. Needs the service (no offline change) and a login allowed to complete ideas.",
       {false, true},
       [](Writer& w) {
         object_schema_start(w);
         uuid_property(w);
         enum_property(w, "state", domain::kStateNames, "done or open");
         static constexpr std::array<std::string_view, 2> kRequired = {"uuid", "state"};
         object_schema_end(w, kRequired);
       },
       [](Writer& w) { idea_output_schema(w, true); }},
  };
  return tools;
}

// --- arguments ---

// Reads one argument; false with `why` set when it is wrong.
using ArgReader = std::function<bool(json::Value& v, std::string& why)>;
// Ties an argument's name to its reader. The readers hold references to the fields they fill, so
// the rules must not outlive the call they were made for, and that call must not be moved before
// reading is done.
struct ArgRule {
  std::string_view name;
  ArgReader read;
};

template <std::size_t N>
bool one_of(json::Value& v, std::span<const std::string_view, N> names, std::string_view arg,
            std::string& out, std::string& why) {
  // The type is tested first, so v.string is called on texts only. After a refusal `out` may hold
  // the rejected text, so callers use it only when this returns true.
  if (v.type() == json::Type::String && v.string(out) &&
      std::find(names.begin(), names.end(), out) != names.end())
    return true;
  why = fmt::format("`{}` must be one of: {}", arg, joined(names));
  return false;
}

ArgReader text_arg(std::string_view arg, std::string& out) {
  return [arg, &out](json::Value& v, std::string& why) {
    if (v.type() == json::Type::String && v.string(out) && !out.empty()) return true;
    why = fmt::format("`{}` must be a text that is not empty", arg);
    return false;
  };
}

ArgReader flag_arg(std::string_view arg, bool& out) {
  return [arg, &out](json::Value& v, std::string& why) {
    if (v.type() == json::Type::Boolean && v.boolean(out)) return true;
    why = fmt::format("`{}` must be true or false", arg);
    return false;
  };
}

ArgReader limit_arg(std::size_t& out) {
  return [&out](json::Value& v, std::string& why) {
    std::uint64_t n = 0;
    // A text such as "5" fails on its type, and 0 on the last test. `out` changes only on success.
    if (v.type() == json::Type::Number && v.uint64(n) && n >= 1) {
      out = n;
      return true;
    }
    why = "`limit` must be a whole number of at least 1";
    return false;
  };
}

ArgReader date_arg(std::string_view arg, std::optional<std::string>& out) {
  return [arg, &out](json::Value& v, std::string& why) {
    std::string text;
    if (v.type() == json::Type::String && v.string(text)) {
      if (auto date = domain::parse_date(text)) {
        // Keeps what parse_date gives back, not the client's text. A date that is not given leaves
        // the optional empty.
        out = std::move(*date);
        return true;
      }
    }
    why = fmt::format("`{}` must be a date, YYYY-MM-DD", arg);
    return false;
  };
}

ArgReader state_arg(std::optional<domain::IdeaFilter::State>& out) {
  return [&out](json::Value& v, std::string& why) {
    std::string name;
    if (!one_of(v, std::span(domain::kStateNames), "state", name, why)) return false;
    // one_of has let through only names from kStateNames, so one that is not `done` is taken as
    // open.
    out = name == "done" ? domain::IdeaFilter::State::Done : domain::IdeaFilter::State::Open;
    return true;
  };
}

// Reads the arguments object by `rules`; every name in `required` must be
// given. Null counts as not given.
Status read_arguments(std::string_view tool, std::string_view line, std::span<const ArgRule> rules,
                      std::span<const std::string_view> required) {
  static constexpr std::array<std::string_view, 1> kArguments = {"arguments"};
  // Holds the first fault found and is also the sign of failure: the later checks run only while
  // it is empty, and any text left in it refuses the call.
  std::string why;
  // The names read so far with a value other than null. It serves both to find repeats and to
  // check the required names at the end.
  std::vector<std::string_view> given;
  const Status read = read_params(line, kArguments, [&](std::size_t, json::Value& args) {
    const auto type = args.type();
    if (type == json::Type::Null) return true;
    if (type != json::Type::Object) {
      why = "the arguments must be an object";
      return false;
    }
    return args.entries("the arguments", [&](std::string_view key, json::Value& v) {
      const auto rule =
          std::find_if(rules.begin(), rules.end(), [&](const ArgRule& r) { return r.name == key; });
      if (rule == rules.end()) {
        // The key is the client's own text and goes into the message, so its control characters
        // are neutralized first.
        why = fmt::format("unknown argument `{}`", text::neutralize_controls(key));
        return false;
      }
      if (std::find(given.begin(), given.end(), rule->name) != given.end()) {
        why = fmt::format("`{}` is given twice", rule->name);
        return false;
      }
      given.push_back(rule->name);
      // The name is taken back for null, so a required argument given as null is reported missing.
      // Order counts for repeats: `limit` as null and then 5 is accepted, while 5 and then null is
      // `given twice`.
      if (v.type() == json::Type::Null) {
        given.pop_back();
        return v.skip();
      }
      return rule->read(v, why);
    });
  });
  // A message set by a rule names the argument, so it goes before the reader's own error, which is
  // used only when no rule has spoken.
  if (why.empty() && !read) why = read.error().one_line();
  if (why.empty()) {
    // Names the first missing argument only, in the order of `required`. With no arguments at all,
    // search_ideas reports `query` here and set_idea_state reports `uuid`.
    for (std::string_view r : required) {
      if (std::find(given.begin(), given.end(), r) == given.end()) {
        why = fmt::format("missing argument `{}`", r);
        break;
      }
    }
  }
  if (why.empty()) return {};
  return Error(fmt::format("Invalid arguments for {}: {}", tool, why));
}

// --- results ---

void text_block(Writer& w, std::string_view text) {
  w.begin_object().key("type").text("text").key("text").text(text).end_object();
}

}  // namespace

std::string tools_listing() {
  std::string out;
  Writer w(out, false);
  w.begin_object().key("tools").begin_array();
  for (const ToolInfo& t : tool_table()) {
    w.begin_object()
        .key("name")
        .text(t.name)
        .key("title")
        .text(t.title)
        .key("description")
        .text(t.description);
    w.key("inputSchema");
    t.input(w);
    w.key("outputSchema");
    t.output(w);
    annotations(w, t.title, t.hints);
    w.end_object();
  }
  w.end_array().end_object();
  return out;
}

// The server asks this before read_tool_call, which does not refuse an unknown name itself.
bool is_tool(std::string_view name) {
  const auto& tools = tool_table();
  return std::any_of(tools.begin(), tools.end(), [&](const ToolInfo& t) { return t.name == name; });
}

// Each branch makes a call, fills it through rules that refer to its fields, and moves it out only
// after read_arguments has succeeded, so a half-read call is never returned. An argument left out
// leaves its field as it was initialized.
Result<ToolCall> read_tool_call(std::string_view name, std::string_view line) {
  if (name == "list_ideas") {
    ListIdeas call;
    std::string sort;
    // The size has to match the list: a spare slot would be a rule with an empty name and no
    // reader.
    const std::array<ArgRule, 8> rules = {{
        {"sort",
         [&](json::Value& v, std::string& why) {
           if (!one_of(v, std::span(domain::kSortOrderNames), "sort", sort, why)) return false;
           // The optional is read without a check, so parse_sort_order must know every name in
           // kSortOrderNames.
           call.sort = *domain::parse_sort_order(sort);
           return true;
         }},
        {"limit", limit_arg(call.limit)},
        {"all", flag_arg("all", call.all)},
        {"state", state_arg(call.filter.state)},
        {"priority",
         [&](json::Value& v, std::string& why) {
           // Set before anything is read, so that each return of false has its message. It must be
           // cleared on success, because read_arguments takes any text in `why` as a failure.
           why = fmt::format("`priority` must be a list of: {}", joined(domain::kPriorityNames));
           if (v.type() != json::Type::Array) return false;
           const bool ok = v.elements([&](json::Value& e) {
             std::string one;
             // one_of's message speaks of a single value, so it is dropped in favour of the one
             // about the list.
             std::string unused;
             if (!one_of(e, std::span(domain::kPriorityNames), "priority", one, unused)) return false;
             call.filter.priorities.push_back(std::move(one));
             return true;
           });
           if (ok) why.clear();
           return ok;
         }},
        {"due_before", date_arg("due_before", call.filter.due_before)},
        {"overdue", flag_arg("overdue", call.filter.overdue)},
        {"since", date_arg("since", call.filter.since)},
    }};
    if (Status s = read_arguments(name, line, rules, {}); !s) return std::move(s).error();
    return ToolCall(std::move(call));
  }
  if (name == "search_ideas") {
    SearchIdeas call;
    const std::array<ArgRule, 2> rules = {
        {{"query", text_arg("query", call.query)}, {"limit", limit_arg(call.limit)}}};
    static constexpr std::array<std::string_view, 1> kRequired = {"query"};
    if (Status s = read_arguments(name, line, rules, kRequired); !s) return std::move(s).error();
    return ToolCall(std::move(call));
  }
  if (name == "show_idea") {
    ShowIdea call;
    const std::array<ArgRule, 1> rules = {{{"uuid", text_arg("uuid", call.uuid)}}};
    static constexpr std::array<std::string_view, 1> kRequired = {"uuid"};
    if (Status s = read_arguments(name, line, rules, kRequired); !s) return std::move(s).error();
    return ToolCall(std::move(call));
  }
  // Only set_idea_state is left here, provided that is_tool was true for the name.
  SetIdeaState call;
  const std::array<ArgRule, 2> rules = {{
      {"uuid", text_arg("uuid", call.uuid)},
      {"state",
       [&](json::Value& v, std::string& why) {
         // state_arg fills an optional filter state, so a local one takes the value and is turned
         // into the flag that the server compares with the idea. It is set whenever the reader
         // returns true.
         std::optional<domain::IdeaFilter::State> state;
         if (!state_arg(state)(v, why)) return false;
         call.done = *state == domain::IdeaFilter::State::Done;
         return true;
       }},
  }};
  static constexpr std::array<std::string_view, 2> kRequired = {"uuid", "state"};
  if (Status s = read_arguments(name, line, rules, kRequired); !s) return std::move(s).error();
  return ToolCall(std::move(call));
}

// `search` changes only the wording of the cached note. The ideas go out twice, as text and as
// structuredContent, so a client that reads just the text blocks gets them too.
std::string ideas_result(const FoundIdeas& found, bool search) {
  const std::size_t n = found.ideas.size();
  std::string summary;
  if (found.from_cache) {
    summary = std::string(search ? ideas::kSearchingCached : ideas::kShowingCached);
    if (found.synced_age) summary += fmt::format(" (last synced {})", *found.synced_age);
    summary += '\n';
  }
  // 0 gives `No ideas found.`, 1 gives `1 idea.` and 3 gives `3 ideas.`; a cached note stands on
  // its own line before it.
  summary += n == 0 ? std::string("No ideas found.") : fmt::format("{} idea{}.", n, n == 1 ? "" : "s");
  std::string out;
  Writer w(out, false);
  w.begin_object().key("content").begin_array();
  text_block(w, summary);
  text_block(w, api::to_json_pretty(found.ideas));
  w.end_array().key("structuredContent").begin_object().key("ideas").begin_array();
  for (const Idea& idea : found.ideas) api::write_idea(w, idea);
  w.end_array()
      .key("count")
      .integer(static_cast<std::int64_t>(n))
      .key("from_cache")
      .boolean(found.from_cache);
  if (found.from_cache && found.synced_age) w.key("synced_age").text(*found.synced_age);
  w.end_object().key("isError").boolean(false).end_object();
  return out;
}

std::string idea_result(const Idea& idea, bool from_cache) {
  const std::string markdown = domain::idea_to_markdown(idea);
  std::string out;
  Writer w(out, false);
  w.begin_object().key("content").begin_array();
  // The note is a block of its own, so the markdown block holds the same text as the `markdown`
  // member.
  if (from_cache) text_block(w, ideas::kShowingCached);
  text_block(w, markdown);
  w.end_array().key("structuredContent").begin_object().key("idea");
  api::write_idea(w, idea);
  w.key("markdown").text(markdown).key("from_cache").boolean(from_cache);
  w.end_object().key("isError").boolean(false).end_object();
  return out;
}

std::string state_result(const Idea& idea, bool changed) {
  // The state is read from the record, not from what was asked. A done idea gives `Marked as done`
  // if changed and `Already done` if not; an open one gives `Unmarked` or `Already open`.
  const bool done = idea.is_done();
  const std::string_view said =
      changed ? (done ? "Marked as done" : "Unmarked") : (done ? "Already done" : "Already open");
  std::string out;
  Writer w(out, false);
  w.begin_object().key("content").begin_array();
  text_block(w, fmt::format("{}: {}", said, domain::idea_label(idea)));
  w.end_array().key("structuredContent").begin_object().key("idea");
  api::write_idea(w, idea);
  w.key("changed").boolean(changed).key("state").text(done ? "done" : "open");
  w.end_object().key("isError").boolean(false).end_object();
  return out;
}

// Leaves out structuredContent, as a failure has no idea to put there. The server sends this as an
// ordinary JSON-RPC result, and isError is what marks it as failed.
std::string error_result(std::string_view message) {
  std::string out;
  Writer w(out, false);
  w.begin_object().key("content").begin_array();
  text_block(w, message);
  w.end_array().key("isError").boolean(true).end_object();
  return out;
}

std::optional<std::string> idea_of_uri(std::string_view uri) {
  if (!uri.starts_with(kIdeaUriPrefix)) return std::nullopt;
  const std::string_view id = uri.substr(kIdeaUriPrefix.size());
  // 36 is the length of a whole uuid with its hyphens. Shorter ones pass, because the start of a
  // uuid may name an idea too.
  if (id.empty() || id.size() > 36) return std::nullopt;
  // Not a check of the uuid's form, as letters past `f` pass; it keeps out characters such as `/`,
  // `%` and spaces. After the prefix, `3f2a` gives `3f2a`, while `3f/2a` gives nothing.
  const bool plain = std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
  if (!plain) return std::nullopt;
  return std::string(id);
}

std::string resources_listing(const std::vector<Idea>& ideas, std::size_t offset, std::size_t page) {
  std::string out;
  Writer w(out, false);
  w.begin_object().key("resources").begin_array();
  // With 1200 ideas and a page of 500, offset 500 lists 500 to 999 and gives cursor 1000. Offset
  // 1000 stops at 1200 and gives none, which tells the client that the list is complete.
  const std::size_t end = std::min(ideas.size(), offset + page);
  for (std::size_t k = offset; k < end; ++k) {
    const Idea& idea = ideas[k];
    w.begin_object()
        .key("uri")
        .text(fmt::format("{}{}", kIdeaUriPrefix, idea.uuid()))
        .key("name")
        .text(idea.uuid())
        .key("title")
        .text(domain::idea_label(idea))
        .key("mimeType")
        .text("text/markdown")
        .end_object();
  }
  w.end_array();
  // The position as decimal text, which list_resources parses back into `offset`.
  if (end < ideas.size()) w.key("nextCursor").text(std::to_string(end));
  w.end_object();
  return out;
}

std::string resource_templates_listing() {
  std::string out;
  Writer w(out, false);
  w.begin_object().key("resourceTemplates").begin_array().begin_object();
  // Doubled braces are fmt's escape, so the text ends in a literal `{uuid}` for the client to fill
  // in.
  w.key("uriTemplate").text(fmt::format("{}{{uuid}}", kIdeaUriPrefix));
  w.key("name").text("idea").key("title").text("An idea by uuid");
  w.key("description")
      .text("Any idea of your account as a markdown document, by its uuid or the start of it");
  w.key("mimeType").text("text/markdown").end_object().end_array().end_object();
  return out;
}

std::string resource_contents(const Idea& idea) {
  std::string out;
  Writer w(out, false);
  w.begin_object().key("contents").begin_array().begin_object();
  // Built from the record's uuid, so a resource read by the start of a uuid is answered with the
  // uri of the idea found.
  w.key("uri").text(fmt::format("{}{}", kIdeaUriPrefix, idea.uuid()));
  w.key("mimeType").text("text/markdown").key("text").text(domain::idea_to_markdown(idea));
  w.end_object().end_array().end_object();
  return out;
}

}  // namespace tarrydex::mcp
