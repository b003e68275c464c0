// The records that travel on the wire: Idea, User, LoginResponse, and the
// `data` envelope around idea payloads; how each is read from JSON and how an
// Idea is written back (compact for the cache, pretty for JSON output).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tarrydex::json {
class Writer;
}

namespace tarrydex::api {

// The texts of one list member of an Idea (action steps, angles,
// questions), read in place: iterating yields string_views into the idea.
class TextList {
 public:
  class Iterator {
   public:
    using value_type = std::string_view;
    using reference = std::string_view;
    using pointer = void;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;

    Iterator() = default;
    std::string_view operator*() const;
    Iterator& operator++();
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator&) const = default;

   private:
    friend class TextList;
    explicit Iterator(const char* at) : at_(at) {}
    const char* at_ = nullptr;  // the length prefix of the current text
  };

  TextList() = default;
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  Iterator begin() const { return Iterator(items_); }
  Iterator end() const { return Iterator(end_); }
  // Walks from the start: meant for short lists.
  std::string_view operator[](std::size_t index) const;
  std::vector<std::string> to_vector() const;

  friend bool operator==(const TextList& a, const TextList& b);

 private:
  friend class Idea;
  TextList(const char* items, const char* end, std::size_t count) : items_(items), end_(end), count_(count) {}
  const char* items_ = nullptr;
  const char* end_ = nullptr;
  std::size_t count_ = 0;
};

// One idea as the service sends it. All of its texts live in one buffer, so
// that an idea costs one allocation however many members it has: a list of
// ten thousand ideas is read about twice as fast, in about half the memory,
// as with a string per member. The getters return views into the idea, valid
// until it is changed or destroyed (they are const, so that changing a
// returned copy by mistake does not compile); a setter copies its argument.
class Idea {
 public:
  Idea();

  std::int64_t id() const { return id_; }
  const std::string_view uuid() const { return text(kUuid); }
  std::int64_t user_id() const { return user_id_; }
  const std::string_view content() const { return text(kContent); }
  const std::optional<std::string_view> refined_content() const { return opt_text(kRefinedContent); }
  const std::optional<std::string_view> refinement_summary() const { return opt_text(kRefinementSummary); }
  const std::optional<std::string_view> summary_title() const { return opt_text(kSummaryTitle); }
  const std::optional<TextList> action_steps() const { return list(kActionSteps); }
  const std::optional<TextList> creative_angles() const { return list(kCreativeAngles); }
  const std::optional<TextList> key_questions() const { return list(kKeyQuestions); }
  const std::optional<std::string_view> refinement_status() const { return opt_text(kRefinementStatus); }
  const std::optional<std::string_view> refinement_conversation_id() const {
    return opt_text(kRefinementConversationId);
  }
  const std::optional<std::string_view> audio_path() const { return opt_text(kAudioPath); }
  const std::optional<std::string_view> due_date() const { return opt_text(kDueDate); }
  const std::optional<std::string_view> priority() const { return opt_text(kPriority); }
  const std::optional<std::string_view> synced_at() const { return opt_text(kSyncedAt); }
  const std::string_view created_at() const { return text(kCreatedAt); }
  const std::string_view updated_at() const { return text(kUpdatedAt); }
  const std::optional<std::string_view> deleted_at() const { return opt_text(kDeletedAt); }
  const std::optional<std::string_view> completed_at() const { return opt_text(kCompletedAt); }

  void set_id(std::int64_t v) { id_ = v; }
  void set_uuid(std::string_view v) { set(kUuid, v); }
  void set_user_id(std::int64_t v) { user_id_ = v; }
  void set_content(std::string_view v) { set(kContent, v); }
  void set_refined_content(std::optional<std::string_view> v) { set(kRefinedContent, v); }
  void set_refinement_summary(std::optional<std::string_view> v) { set(kRefinementSummary, v); }
  void set_summary_title(std::optional<std::string_view> v) { set(kSummaryTitle, v); }
  void set_action_steps(const std::optional<std::vector<std::string>>& v) { set_list(kActionSteps, v); }
  void set_creative_angles(const std::optional<std::vector<std::string>>& v) { set_list(kCreativeAngles, v); }
  void set_key_questions(const std::optional<std::vector<std::string>>& v) { set_list(kKeyQuestions, v); }
  void set_refinement_status(std::optional<std::string_view> v) { set(kRefinementStatus, v); }
  void set_refinement_conversation_id(std::optional<std::string_view> v) {
    set(kRefinementConversationId, v);
  }
  void set_audio_path(std::optional<std::string_view> v) { set(kAudioPath, v); }
  void set_due_date(std::optional<std::string_view> v) { set(kDueDate, v); }
  void set_priority(std::optional<std::string_view> v) { set(kPriority, v); }
  void set_synced_at(std::optional<std::string_view> v) { set(kSyncedAt, v); }
  void set_created_at(std::string_view v) { set(kCreatedAt, v); }
  void set_updated_at(std::string_view v) { set(kUpdatedAt, v); }
  void set_deleted_at(std::optional<std::string_view> v) { set(kDeletedAt, v); }
  void set_completed_at(std::optional<std::string_view> v) { set(kCompletedAt, v); }

  // An idea is done exactly when it has a completion time.
  bool is_done() const { return completed_at().has_value(); }
  friend bool operator==(const Idea& a, const Idea& b);

  // Member numbers, in the order of the JSON members.
  enum Member : std::uint8_t {
    kId,
    kUuid,
    kUserId,
    kContent,
    kRefinedContent,
    kRefinementSummary,
    kSummaryTitle,
    kActionSteps,
    kCreativeAngles,
    kKeyQuestions,
    kRefinementStatus,
    kRefinementConversationId,
    kAudioPath,
    kDueDate,
    kPriority,
    kSyncedAt,
    kCreatedAt,
    kUpdatedAt,
    kDeletedAt,
    kCompletedAt,
    kMemberCount
  };
  static bool is_list(Member m);

  // Any member by its number, for the readers and writers that walk the
  // member table (kIdeaMembers); the named getters above are the same.
  std::int64_t integer_member(Member m) const { return m == kId ? id_ : user_id_; }
  std::optional<std::string_view> text_member(Member m) const { return opt_text(m); }
  std::optional<TextList> list_member(Member m) const { return list(m); }

 private:
  friend class IdeaBuilder;
  struct Span {
    std::uint32_t offset = 0;
    std::uint32_t size = kAbsent;
  };
  static constexpr std::uint32_t kAbsent = 0xffffffff;

  std::string_view text(Member m) const {
    const Span s = spans_[m];
    return s.size == kAbsent ? std::string_view() : std::string_view(texts_.data() + s.offset, s.size);
  }
  std::optional<std::string_view> opt_text(Member m) const {
    if (spans_[m].size == kAbsent) return std::nullopt;
    return text(m);
  }
  std::optional<TextList> list(Member m) const;
  void set(Member m, std::optional<std::string_view> v);
  void set_list(Member m, const std::optional<std::vector<std::string>>& v);

  std::int64_t id_ = 0;
  std::int64_t user_id_ = 0;
  std::string texts_;
  std::array<Span, kMemberCount> spans_;
};

// The idea record's members in the order of Idea::Member, which is the
// order of their JSON: the one list the reader (names, which are
// required, how each is read), the writers and the accessors go by.
struct IdeaMemberInfo {
  enum class Kind : std::uint8_t { Integer, Text, TextList };
  Idea::Member member;
  std::string_view json_name;
  Kind kind;
  // A required member must be present (and not null) in what is read.
  bool required;
};
inline constexpr std::array<IdeaMemberInfo, Idea::kMemberCount> kIdeaMembers{{
    {Idea::kId, "id", IdeaMemberInfo::Kind::Integer, true},
    {Idea::kUuid, "uuid", IdeaMemberInfo::Kind::Text, true},
    {Idea::kUserId, "userId", IdeaMemberInfo::Kind::Integer, true},
    {Idea::kContent, "content", IdeaMemberInfo::Kind::Text, true},
    {Idea::kRefinedContent, "refinedContent", IdeaMemberInfo::Kind::Text, false},
    {Idea::kRefinementSummary, "refinementSummary", IdeaMemberInfo::Kind::Text, false},
    {Idea::kSummaryTitle, "summaryTitle", IdeaMemberInfo::Kind::Text, false},
    {Idea::kActionSteps, "actionSteps", IdeaMemberInfo::Kind::TextList, false},
    {Idea::kCreativeAngles, "creativeAngles", IdeaMemberInfo::Kind::TextList, false},
    {Idea::kKeyQuestions, "keyQuestions", IdeaMemberInfo::Kind::TextList, false},
    {Idea::kRefinementStatus, "refinementStatus", IdeaMemberInfo::Kind::Text, false},
    {Idea::kRefinementConversationId, "refinementConversationId", IdeaMemberInfo::Kind::Text, false},
    {Idea::kAudioPath, "audioPath", IdeaMemberInfo::Kind::Text, false},
    {Idea::kDueDate, "dueDate", IdeaMemberInfo::Kind::Text, false},
    {Idea::kPriority, "priority", IdeaMemberInfo::Kind::Text, false},
    {Idea::kSyncedAt, "syncedAt", IdeaMemberInfo::Kind::Text, false},
    {Idea::kCreatedAt, "createdAt", IdeaMemberInfo::Kind::Text, true},
    {Idea::kUpdatedAt, "updatedAt", IdeaMemberInfo::Kind::Text, true},
    {Idea::kDeletedAt, "deletedAt", IdeaMemberInfo::Kind::Text, false},
    {Idea::kCompletedAt, "completedAt", IdeaMemberInfo::Kind::Text, false},
}};

namespace detail {
constexpr bool members_in_order() {
  for (std::size_t k = 0; k < kIdeaMembers.size(); ++k) {
    if (kIdeaMembers[k].member != k) return false;
  }
  return true;
}
}  // namespace detail
static_assert(detail::members_in_order(), "kIdeaMembers must list the members in the order of Idea::Member");

inline bool Idea::is_list(Member m) { return kIdeaMembers[m].kind == IdeaMemberInfo::Kind::TextList; }

// Builds an idea member by member into a buffer kept from one idea to the
// next, then hands each idea its texts in one allocation. For the readers.
class IdeaBuilder {
 public:
  // Begins the next idea: every member empty or absent.
  void start();
  void set_id(std::int64_t v) { idea_.id_ = v; }
  void set_user_id(std::int64_t v) { idea_.user_id_ = v; }
  void set_integer(Idea::Member m, std::int64_t v) { m == Idea::kId ? set_id(v) : set_user_id(v); }
  void set_text(Idea::Member m, std::string_view v) {
    begin_text();
    buffer_.append(v);
    end_text(m);
  }
  // A text written piece by piece: what is appended to the returned buffer
  // between the two calls is the value of `m`.
  std::string& begin_text() {
    text_start_ = buffer_.size();
    return buffer_;
  }
  void end_text(Idea::Member m);
  void begin_list();
  // The same for one item of the list begun last.
  std::string& begin_item();
  void end_item();
  void add_item(std::string_view v) {
    begin_item().append(v);
    end_item();
  }
  void end_list(Idea::Member m);
  Idea finish();

 private:
  Idea idea_;
  std::string buffer_;
  std::size_t text_start_ = 0;
  std::size_t list_start_ = 0;
  std::size_t item_start_ = 0;
  std::uint32_t items_ = 0;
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
// {"id":…,"name":…,"email":…}: the account the cache remembers (the rest of
// a User left empty).
Result<User> parse_account(std::string_view json);

// The same readers, keeping the parser's buffers from one read to the next
// for a caller that reads many texts (the API client, the cache). When the
// text's buffer has `capacity` of at least its size plus kReadPadding, it is
// read where it lies instead of copied.
class RecordReader {
 public:
  RecordReader();
  RecordReader(RecordReader&&) noexcept;
  RecordReader& operator=(RecordReader&&) noexcept;
  ~RecordReader();

  Result<Idea> idea(std::string_view json, std::size_t capacity = 0);
  Result<std::vector<Idea>> ideas(std::string_view json, std::size_t capacity = 0);
  Result<std::vector<Idea>> ideas_response(std::string_view json, std::size_t capacity = 0);
  Result<Idea> idea_response(std::string_view json, std::size_t capacity = 0);
  Result<LoginResponse> login_response(std::string_view json, std::size_t capacity = 0);
  Result<User> account(std::string_view json);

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
// An idea as the next value of `w`: every member in the order of the member
// table, absent ones as null.
void write_idea(json::Writer& w, const Idea& idea);
std::string to_json_compact(const Idea& idea);
std::string to_json_pretty(const Idea& idea);
std::string to_json_pretty(const std::vector<Idea>& ideas);

}  // namespace tarrydex::api

namespace tarrydex {
// The idea is named in hundreds of places in every layer above this one,
// so it keeps a short name there.
using api::Idea;
}  // namespace tarrydex
