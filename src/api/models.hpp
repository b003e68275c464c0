// The records that travel on the wire: Idea, User, LoginResponse, and the
// `data` envelope around idea payloads; how each is read from JSON and how an
// Idea is written back (compact for the cache, pretty for JSON output).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tarrydex {

struct Idea {
  std::int64_t id = 0;                                      // id
  std::string uuid;                                         // uuid
  std::int64_t user_id = 0;                                 // userId
  std::string content;                                      // content
  std::optional<std::string> refined_content;               // refinedContent
  std::optional<std::string> refinement_summary;            // refinementSummary
  std::optional<std::string> summary_title;                 // summaryTitle
  std::optional<std::vector<std::string>> action_steps;     // actionSteps
  std::optional<std::vector<std::string>> creative_angles;  // creativeAngles
  std::optional<std::vector<std::string>> key_questions;    // keyQuestions
  std::optional<std::string> refinement_status;             // refinementStatus
  std::optional<std::string> refinement_conversation_id;    // refinementConversationId
  std::optional<std::string> audio_path;                    // audioPath
  std::optional<std::string> due_date;                      // dueDate
  std::optional<std::string> priority;                      // priority
  std::optional<std::string> synced_at;                     // syncedAt
  std::string created_at;                                   // createdAt
  std::string updated_at;                                   // updatedAt
  std::optional<std::string> deleted_at;                    // deletedAt
  std::optional<std::string> completed_at;                  // completedAt

  // An idea is done exactly when it has a completion time.
  bool is_done() const { return completed_at.has_value(); }
  bool operator==(const Idea&) const = default;
};

struct User {
  std::int64_t id = 0;
  std::string name;
  std::string email;
  bool email_verified = false;
  std::string created_at;
  bool operator==(const User&) const = default;
};

struct LoginResponse {
  User user;
  std::string token;
};

// Spare capacity that lets a reader parse a string where it lies.
inline constexpr std::size_t kReadPadding = 64;

// Readers. The whole input must be one JSON value (only whitespace may
// follow). Errors carry the reader's message and " at line L column C".
Result<Idea> parse_idea(std::string_view json);
Result<std::vector<Idea>> parse_ideas(std::string_view json);
// The envelope {"data": [...]} / {"data": {...}}; returns the payload.
Result<std::vector<Idea>> parse_ideas_response(std::string_view json);
Result<Idea> parse_idea_response(std::string_view json);
Result<LoginResponse> parse_login_response(std::string_view json);

// The same readers, keeping the parser's buffers from one read to the next
// for a caller that reads many bodies (the API client, benchmarks).
class RecordReader {
 public:
  RecordReader();
  RecordReader(RecordReader&&) noexcept;
  RecordReader& operator=(RecordReader&&) noexcept;
  ~RecordReader();

  Result<Idea> idea(std::string_view json);
  Result<std::vector<Idea>> ideas(std::string_view json);
  Result<std::vector<Idea>> ideas_response(std::string_view json);
  Result<Idea> idea_response(std::string_view json);
  Result<LoginResponse> login_response(std::string_view json);

  // The ideas of {"data": [...]} one at a time, for a caller that keeps only
  // some of them: no list of all of them is ever built. Ideas handed over
  // before a failure are the caller's to drop. The text is read where it
  // lies when the string has kReadPadding spare bytes of capacity.
  Status each_idea_in_response(const std::string& json, const std::function<void(Idea&&)>& each);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writers: all twenty members always, in declaration order, absent as null.
std::string to_json_compact(const Idea& idea);
std::string to_json_pretty(const Idea& idea);
std::string to_json_pretty(const std::vector<Idea>& ideas);

}  // namespace tarrydex
