// Writing an Idea as JSON: the compact form the cache stores and the pretty
// form the commands print. Both are byte-exact, so the writer is our own.
#include <cstdio>
#include <string>

#include "api/json_escape.hpp"
#include "api/models.hpp"

namespace tarrydex::api {
namespace {

// Drives one member-by-member walk of an Idea for both layouts, so the member
// order and names live in exactly one place.
class IdeaWriter {
 public:
  // `depth` is the level of the object's own braces: members go one level deeper and list items
  // two. Output is appended to `out`, which must outlive the writer. Use a writer for one idea
  // only, since `first_` is never reset.
  IdeaWriter(std::string& out, bool pretty, int depth) : out_(out), pretty_(pretty), depth_(depth) {}

  // The opening brace is put where `out` ends; any indentation before it is the caller's job.
  // Absent members are written as null, not left out, so every idea has the same members in the
  // same order.
  void write(const Idea& i) {
    out_ += '{';
    integer("id", i.id());
    text("uuid", i.uuid());
    integer("userId", i.user_id());
    text("content", i.content());
    opt_text("refinedContent", i.refined_content());
    opt_text("refinementSummary", i.refinement_summary());
    opt_text("summaryTitle", i.summary_title());
    opt_list("actionSteps", i.action_steps());
    opt_list("creativeAngles", i.creative_angles());
    opt_list("keyQuestions", i.key_questions());
    opt_text("refinementStatus", i.refinement_status());
    opt_text("refinementConversationId", i.refinement_conversation_id());
    opt_text("audioPath", i.audio_path());
    opt_text("dueDate", i.due_date());
    opt_text("priority", i.priority());
    opt_text("syncedAt", i.synced_at());
    text("createdAt", i.created_at());
    text("updatedAt", i.updated_at());
    opt_text("deletedAt", i.deleted_at());
    opt_text("completedAt", i.completed_at());
    if (pretty_) newline(depth_);
    out_ += '}';
  }

 private:
  void newline(int depth) {
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  // Writes the comma owed to the previous member, then the name. Names are not escaped, so they
  // must be plain literals.
  void name(const char* n) {
    if (!first_) out_ += ',';
    first_ = false;
    if (pretty_) newline(depth_ + 1);
    out_ += '"';
    out_ += n;
    out_ += pretty_ ? "\": " : "\":";
  }

  void integer(const char* n, std::int64_t v) {
    name(n);
    // The longest value, the lowest 64-bit integer, takes 20 characters with its sign, plus the
    // terminator: 21 of the 24 bytes.
    char buf[24];
    int len = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    out_.append(buf, static_cast<std::size_t>(len));
  }

  void text(const char* n, std::string_view v) {
    name(n);
    json::append_quoted(out_, v);
  }

  void opt_text(const char* n, std::optional<std::string_view> v) {
    name(n);
    if (v)
      json::append_quoted(out_, *v);
    else
      out_ += "null";
  }

  void opt_list(const char* n, const std::optional<TextList>& v) {
    name(n);
    if (!v) {
      out_ += "null";
      return;
    }
    out_ += '[';
    bool first = true;
    for (std::string_view item : *v) {
      if (!first) out_ += ',';
      first = false;
      if (pretty_) newline(depth_ + 2);
      json::append_quoted(out_, item);
    }
    // An empty list stays `[]` in the pretty form too.
    if (pretty_ && !v->empty()) newline(depth_ + 1);
    out_ += ']';
  }

  std::string& out_;
  bool pretty_;
  int depth_;
  bool first_ = true;
};

}  // namespace

std::string to_json_compact(const Idea& idea) {
  std::string out;
  // Room for the content plus a guess at the rest; longer output simply grows the string.
  out.reserve(512 + idea.content().size());
  IdeaWriter(out, false, 0).write(idea);
  return out;
}

std::string to_json_pretty(const Idea& idea) {
  std::string out;
  IdeaWriter(out, true, 0).write(idea);
  return out;
}

std::string to_json_pretty(const std::vector<Idea>& ideas) {
  // Without this an empty list would come out as brackets on two lines.
  if (ideas.empty()) return "[]";
  std::string out = "[";
  for (std::size_t k = 0; k < ideas.size(); ++k) {
    if (k) out += ',';
    out += "\n  ";
    // Depth 1 matches the two spaces just written: members get four, list items six and the
    // closing brace two.
    IdeaWriter(out, true, 1).write(ideas[k]);
  }
  out += "\n]";
  return out;
}

}  // namespace tarrydex::api
