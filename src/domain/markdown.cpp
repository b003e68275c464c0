/*
 * Builds the text in one string from front to back. Title, original text and metadata are written
 * for every idea, while the sections between them go through text_section and list_section, which
 * write nothing for absent or empty content, so none of these headings stands without a body.
 * Absent metadata values get a substitute word, which keeps the list's lines the same in number
 * and order.
 */
#include "domain/markdown.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace tarrydex::domain {
namespace {

void text_section(std::string& out, std::string_view heading, std::optional<std::string_view> text) {
  if (!text || text->empty()) return;
  out.append("## ").append(heading).append("\n\n").append(*text).append("\n\n");
}

void list_section(std::string& out, std::string_view heading, const std::optional<api::TextList>& items) {
  if (!items || items->empty()) return;
  out.append("## ").append(heading).append("\n\n");
  for (std::string_view item : *items) out.append("- ").append(item).append("\n");
  out.append("\n");
}

// The date part of a timestamp: its first ten bytes, or the whole text when
// shorter. A cut that would split a UTF-8 sequence moves back to the start
// of that character, so the result stays valid text.
std::string_view date_part(std::string_view ts) {
  if (ts.size() <= 10) return ts;
  // ts[10] exists, as the text is longer than ten bytes. If a two-byte character fills bytes 9 and
  // 10, ts[10] is a continuation byte (10xxxxxx) and the cut moves to 9.
  std::size_t cut = 10;
  while (cut > 0 && (static_cast<unsigned char>(ts[cut]) & 0xC0) == 0x80) --cut;
  return ts.substr(0, cut);
}

// A status other than "completed" is passed through as received.
std::string_view status_word(std::optional<std::string_view> status) {
  if (!status) return "Not refined";
  if (*status == "completed") return "Refined";
  return *status;
}

}  // namespace

std::string idea_to_markdown(const Idea& idea) {
  std::string out;
  // Only saves reallocations; long refined sections still make the string grow.
  out.reserve(256 + idea.content().size());
  out.append("# ").append(idea.summary_title() ? *idea.summary_title() : "Untitled Idea").append("\n\n");
  out.append("## Original Idea\n\n").append(idea.content()).append("\n\n");
  text_section(out, "Refined Version", idea.refined_content());
  text_section(out, "Summary", idea.refinement_summary());
  list_section(out, "Action Steps", idea.action_steps());
  list_section(out, "Creative Angles", idea.creative_angles());
  list_section(out, "Key Questions", idea.key_questions());

  out.append("## Metadata\n\n");
  out.append("- Priority: ").append(idea.priority() ? *idea.priority() : "None").append("\n");
  out.append("- Due: ").append(idea.due_date() ? *idea.due_date() : "None").append("\n");
  out.append("- Created: ").append(idea.created_at()).append("\n");
  out.append("- Status: ").append(status_word(idea.refinement_status())).append("\n");
  if (idea.completed_at()) {
    out.append("- **Completed:** ").append(date_part(*idea.completed_at())).append("\n");
  } else {
    out.append("- **Completed:** No\n");
  }
  out.append("- UUID: ").append(idea.uuid()).append("\n");
  return out;
}

}  // namespace tarrydex::domain
