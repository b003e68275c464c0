// Writing an Idea as JSON: the compact form the cache stores and the pretty
// form the commands print, by the program's one writer, member by member as
// the member table lists them.
#include <cstdio>
#include <string>

#include "api/json_writer.hpp"
#include "api/models.hpp"

namespace tarrydex::api {

void write_idea(json::Writer& w, const Idea& i) {
  w.begin_object();
  for (const IdeaMemberInfo& m : kIdeaMembers) {
    w.key(m.json_name);
    switch (m.kind) {
      case IdeaMemberInfo::Kind::Integer:
        w.integer(i.integer_member(m.member));
        break;
      case IdeaMemberInfo::Kind::Text:
        if (auto t = i.text_member(m.member)) {
          w.text(*t);
        } else if (m.required) {
          w.text("");
        } else {
          w.null();
        }
        break;
      case IdeaMemberInfo::Kind::TextList:
        if (auto list = i.list_member(m.member)) {
          w.begin_array();
          for (std::string_view item : *list) w.text(item);
          w.end_array();
        } else {
          w.null();
        }
        break;
    }
  }
  w.end_object();
}

std::string to_json_compact(const Idea& idea) {
  std::string out;
  out.reserve(512 + idea.content().size());
  json::Writer w(out, false);
  write_idea(w, idea);
  return out;
}

std::string to_json_pretty(const Idea& idea) {
  std::string out;
  json::Writer w(out, true);
  write_idea(w, idea);
  return out;
}

std::string to_json_pretty(const std::vector<Idea>& ideas) {
  std::string out;
  json::Writer w(out, true);
  w.begin_array();
  for (const Idea& idea : ideas) write_idea(w, idea);
  w.end_array();
  return out;
}

}  // namespace tarrydex::api
