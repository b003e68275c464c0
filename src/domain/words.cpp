/*
 * Chooses the words and cuts the texts without copying: date_prefix and short_uuid return views
 * into their argument, which must outlive them.
 */
#include "domain/words.hpp"

namespace tarrydex::domain {

std::string_view status_word(const Idea& idea) {
  // Asked first, so being done hides the refinement status.
  if (idea.is_done()) return "done";
  const auto status = idea.refinement_status();
  if (!status) return "-";
  if (*status == "completed") return "refined";
  return *status;
}

std::string_view priority_word(const Idea& idea) { return idea.priority().value_or("-"); }

std::string_view date_prefix(std::string_view timestamp) { return timestamp.substr(0, 10); }

std::string_view short_uuid(std::string_view uuid) { return uuid.substr(0, 8); }

}  // namespace tarrydex::domain
