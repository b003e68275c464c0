#include "domain/words.hpp"

#include "core/text.hpp"
#include "core/text_width.hpp"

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

std::string truncate(std::string_view text, std::size_t max) {
  const std::size_t keep = max >= 3 ? max - 3 : 0;
  std::size_t count = 0;
  std::size_t cut = 0;  // byte offset where the kept scalars end
  text::for_each_code_point(text, [&](char32_t, std::size_t offset, std::size_t) {
    if (count == keep) cut = offset;
    ++count;
  });
  if (count <= max) return std::string(text);
  // A cut inside a grapheme cluster would leave a letter without its
  // accents, a flag's first half or a family without some of its members.
  cut = text::cluster_start_at_or_before(text, cut);
  return std::string(text.substr(0, cut)) + "...";
}

std::string idea_label(const Idea& idea) {
  return truncate(idea.summary_title() ? *idea.summary_title() : idea.content(), 60);
}

}  // namespace tarrydex::domain
