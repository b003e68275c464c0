/*
 * Makes ideas for tests and wraps them in JSON bodies through api::to_json_compact.
 */
#include "support/ideas.hpp"

namespace tarrydex::testing {

Idea make_idea(std::string uuid, IdeaFields fields) {
  Idea idea;
  idea.set_id(1);
  idea.set_uuid(std::move(uuid));
  idea.set_user_id(fields.user_id);
  idea.set_content(std::move(fields.content));
  idea.set_created_at(fields.created_at);
  // Must follow the line above, which still needs created_at: this one moves the string out.
  idea.set_updated_at(std::move(fields.created_at));
  idea.set_completed_at(std::move(fields.completed_at));
  return idea;
}

std::string data_one(const Idea& idea) { return "{\"data\":" + api::to_json_compact(idea) + "}"; }

std::string data_of(const std::vector<Idea>& ideas) {
  std::string body = "{\"data\":[";
  // No comma before the first element; an empty list gives {"data":[]}.
  for (std::size_t i = 0; i < ideas.size(); ++i) body += (i ? "," : "") + api::to_json_compact(ideas[i]);
  return body + "]}";
}

}  // namespace tarrydex::testing
