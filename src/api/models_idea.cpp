// The one-buffer layout of an Idea: texts are kept back to back, each member
// a span of the buffer. A list member's span holds its item count and then
// each item as a 4-byte length followed by its bytes.
#include <cstring>
#include <stdexcept>

#include "api/models.hpp"

namespace tarrydex::api {
namespace {

// Prefixes follow texts of any length, so they can lie at unaligned addresses; memcpy reads them
// where a cast pointer could not. The byte order is the machine's own, which suits a buffer kept
// in memory.
std::uint32_t load_u32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Overwrites four bytes that must already exist at `at`; it does not grow the buffer.
void store_u32(std::string& buffer, std::size_t at, std::size_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  std::memcpy(buffer.data() + at, &u, sizeof u);
}

void append_u32(std::string& buffer, std::size_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  buffer.append(reinterpret_cast<const char*>(&u), sizeof u);
}

// Spans are 32-bit: an idea's texts must stay below 4 GiB in all.
void check_size(std::size_t size) {
  // The bound itself is refused too, because 0xffffffff as a span size is kAbsent.
  if (size >= 0xffffffffu) throw std::length_error("idea texts too large");
}

}  // namespace

std::string_view TextList::Iterator::operator*() const { return std::string_view(at_ + 4, load_u32(at_)); }

TextList::Iterator& TextList::Iterator::operator++() {
  // An item "abc" takes 4 + 3 = 7 bytes, so the next prefix is 7 bytes on. Stepping past the last
  // item lands exactly on end().
  at_ += 4 + load_u32(at_);
  return *this;
}

std::string_view TextList::operator[](std::size_t index) const {
  // No range check: index must be below size().
  auto it = begin();
  while (index-- > 0) ++it;
  return *it;
}

std::vector<std::string> TextList::to_vector() const {
  std::vector<std::string> out;
  out.reserve(count_);
  for (std::string_view item : *this) out.emplace_back(item);
  return out;
}

bool operator==(const TextList& a, const TextList& b) {
  // Equal bytes mean equal items because the lengths are compared too: ["ab","c"] and ["a","bc"]
  // both take 11 bytes but differ in their first prefix. The length test comes first so that
  // memcmp stays inside both lists.
  return a.count_ == b.count_ && a.end_ - a.items_ == b.end_ - b.items_ &&
         std::memcmp(a.items_, b.items_, static_cast<std::size_t>(a.end_ - a.items_)) == 0;
}

Idea::Idea() {
  // These four are plain texts, so they begin empty; the other spans begin absent, which
  // operator== tells apart from empty.
  for (Member m : {kUuid, kContent, kCreatedAt, kUpdatedAt}) spans_[m].size = 0;
}

std::optional<TextList> Idea::list(Member m) const {
  const Span s = spans_[m];
  if (s.size == kAbsent) return std::nullopt;
  const char* region = texts_.data() + s.offset;
  // The first 4 bytes are the item count, so the items begin after them. The list points into
  // texts_ and a later setter can move that buffer.
  return TextList(region + 4, region + s.size, load_u32(region));
}

void Idea::set(Member m, std::optional<std::string_view> v) {
  if (!v) {
    spans_[m] = Span{};
    return;
  }
  // The value may be a view into this idea's own buffer, which the append
  // can move.
  const std::string copy(*v);
  check_size(texts_.size() + copy.size());
  // The offset is the buffer's size before the append, so the span must be set first. An earlier
  // value's bytes stay in texts_, unreferenced, and count towards the size limit.
  spans_[m] = Span{static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(copy.size())};
  texts_ += copy;
}

void Idea::set_list(Member m, const std::optional<std::vector<std::string>>& v) {
  if (!v) {
    spans_[m] = Span{};
    return;
  }
  // Built apart from texts_, so a size check that throws leaves the idea as it was. For {"a",
  // "bc"} the region is 4 + (4 + 1) + (4 + 2) = 15 bytes.
  std::string region;
  append_u32(region, v->size());
  for (const std::string& item : *v) {
    check_size(item.size());
    append_u32(region, item.size());
    region += item;
  }
  check_size(texts_.size() + region.size());
  spans_[m] = Span{static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(region.size())};
  texts_ += region;
}

bool operator==(const Idea& a, const Idea& b) {
  if (a.id_ != b.id_ || a.user_id_ != b.user_id_) return false;
  // Compares contents, not spans, since equal texts can lie at different offsets when members were
  // set in another order. A list is compared as its raw region, count and lengths included.
  for (int k = 0; k < Idea::kMemberCount; ++k) {
    const auto m = static_cast<Idea::Member>(k);
    if (m == Idea::kId || m == Idea::kUserId) continue;
    const bool absent_a = a.spans_[m].size == Idea::kAbsent;
    const bool absent_b = b.spans_[m].size == Idea::kAbsent;
    if (absent_a != absent_b) return false;
    if (!absent_a && a.text(m) != b.text(m)) return false;
  }
  return true;
}

void IdeaBuilder::start() {
  idea_ = Idea();
  buffer_.clear();
}

void IdeaBuilder::end_text(Idea::Member m) {
  // Checked before the casts below, which would otherwise cut off a larger size.
  check_size(buffer_.size());
  idea_.spans_[m] = Idea::Span{static_cast<std::uint32_t>(text_start_),
                               static_cast<std::uint32_t>(buffer_.size() - text_start_)};
}

void IdeaBuilder::begin_list() {
  list_start_ = buffer_.size();
  items_ = 0;
  // Holds the place of the count, which end_list fills in once the items are known.
  append_u32(buffer_, 0);
}

std::string& IdeaBuilder::begin_item() {
  // Kept as an offset, not a pointer, because appending the item can move the buffer.
  item_start_ = buffer_.size();
  append_u32(buffer_, 0);
  return buffer_;
}

void IdeaBuilder::end_item() {
  check_size(buffer_.size());
  // The 4 leaves out the prefix itself: an item begun at 20 with the buffer now at 27 has length
  // 3.
  store_u32(buffer_, item_start_, buffer_.size() - item_start_ - 4);
  ++items_;
}

void IdeaBuilder::end_list(Idea::Member m) {
  check_size(buffer_.size());
  store_u32(buffer_, list_start_, items_);
  idea_.spans_[m] = Idea::Span{static_cast<std::uint32_t>(list_start_),
                               static_cast<std::uint32_t>(buffer_.size() - list_start_)};
}

Idea IdeaBuilder::finish() {
  // Copied, not moved, so that buffer_ keeps its capacity for the next idea. idea_ is moved from
  // afterwards, so start() must come before any further member.
  idea_.texts_.assign(buffer_);
  return std::move(idea_);
}

}  // namespace tarrydex::api
