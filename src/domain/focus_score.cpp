/*
 * Rates ideas by adding up five independent point counts, and orders them by that score, by
 * priority or by creation time. Sorting a whole vector and keeping the first few of a stream share
 * two steps: sort_key computes what the chosen order needs, and comes_before compares two such
 * keys with their ideas. A creation time or due date that cannot be parsed earns no points instead
 * of causing a failure. One reading of the clock serves a whole sort or the whole life of a
 * TopIdeas, so scores stay comparable.
 */
#include "domain/focus_score.hpp"

#include <date/date.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

#include "core/text.hpp"

namespace tarrydex::domain {
namespace {

using Clock = std::chrono::system_clock;
using Seconds = std::chrono::sys_time<std::chrono::seconds>;

// An instant as whole seconds plus a fraction: four-digit years reach far
// beyond what a count of nanoseconds can hold (1677 to 2262).
struct Instant {
  Seconds seconds;
  std::chrono::nanoseconds fraction{0};  // 0 <= fraction < 1 s
};

// An RFC 3339 timestamp: date, 'T' (or 't' or a space), time with optional
// fraction, and 'Z' or a numeric offset. Nothing may follow.
std::optional<Instant> parse_rfc3339(std::string_view s) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The length check has to come before the separators are read by index, the last of them at
  // s[16].
  if (!text::fixed_digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' ||
      !text::fixed_digits(s, 5, 2, month) || s[7] != '-' || !text::fixed_digits(s, 8, 2, day)) {
    return std::nullopt;
  }
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (!text::fixed_digits(s, 11, 2, hour) || s[13] != ':' || !text::fixed_digits(s, 14, 2, minute) ||
      s[16] != ':' || !text::fixed_digits(s, 17, 2, second)) {
    return std::nullopt;
  }
  // Second 60 is let through for leap seconds; the sum at the end carries it into the next minute.
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                                 date::day{static_cast<unsigned>(day)}};
  if (!ymd.ok()) return std::nullopt;

  std::size_t pos = 19;
  std::int64_t frac_ns = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    // The first digit counts 100,000,000 ns, so ".25" adds 200,000,000 and 50,000,000. After nine
    // digits the scale is 0, and further digits are accepted but add nothing.
    std::int64_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      frac_ns += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  if (pos >= s.size()) return std::nullopt;
  std::chrono::minutes offset{0};
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh = 0, om = 0;
    if (!text::fixed_digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !text::fixed_digits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset = std::chrono::hours{oh} + std::chrono::minutes{om};
    if (s[pos] == '-') offset = -offset;
    // The sign, two digits, the colon and two more digits.
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  // Local time minus its offset gives UTC: 12:00+02:00 becomes 10:00.
  return Instant{Seconds{date::sys_days{ymd}} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
                     std::chrono::seconds{second} - offset,
                 std::chrono::nanoseconds{frac_ns}};
}

// Whole seconds from `from` to `to`, rounded toward zero.
std::int64_t seconds_between(const Instant& from, const Instant& to) {
  std::int64_t whole = (to.seconds - from.seconds).count();
  const auto part = to.fraction - from.fraction;  // within (-1 s, 1 s)
  // The whole seconds are one too many when the fractions pull the other way. From 0.9 s to 2.1 s,
  // whole is 2 and part is -0.8 s, so the result is 1; the reverse gives -2, corrected to -1.
  if (whole > 0 && part.count() < 0) --whole;
  if (whole < 0 && part.count() > 0) ++whole;
  return whole;
}

// A calendar date in the form %Y-%m-%d, the whole text.
std::optional<date::sys_days> parse_due_date(std::string_view s) {
  std::istringstream in{std::string(s)};
  date::sys_days d;
  in >> date::parse("%Y-%m-%d", d);
  // Reading on to the end of the input refuses a date with anything after it, such as a time.
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  return d;
}

unsigned priority_points(const Idea& idea) {
  switch (priority_rank(idea)) {
    case 0:
      return 30;
    case 1:
      return 15;
    case 2:
      return 5;
    default:
      return 0;
  }
}

// The nearer the due date, the more points, and the most once it has passed. With today the 7th,
// the 10th is 3 days off and earns 20, the 11th earns 15. Even a distant date earns 5, which sets
// it apart from none.
unsigned due_points(const Idea& idea, Clock::time_point now) {
  if (!idea.due_date()) return 0;
  auto due = parse_due_date(*idea.due_date());
  if (!due) return 0;
  const auto today = date::floor<date::days>(now);
  const auto d = (*due - today).count();
  if (d < 0) return 25;
  if (d <= 3) return 20;
  if (d <= 7) return 15;
  if (d <= 30) return 10;
  return 5;
}

// The limits are 3, 8, 15, 31, 61 and 91 days in seconds, each excluded from its own band. Points
// climb to 20 for ideas from 8 to under 15 days old, then fall again. A creation time in the
// future gives a negative age and so lands in the first band.
unsigned age_points(const Idea& idea, Clock::time_point now) {
  auto created = parse_rfc3339(idea.created_at());
  if (!created) return 0;
  const auto now_seconds = std::chrono::floor<std::chrono::seconds>(now);
  // Rounding down, not toward zero, keeps the fraction within the range Instant demands, even
  // before 1970.
  const Instant at_now{now_seconds, now - now_seconds};
  const std::int64_t a = seconds_between(*created, at_now);
  if (a < 259200) return 5;
  if (a < 691200) return 12;
  if (a < 1296000) return 20;
  if (a < 2678400) return 15;
  if (a < 5270400) return 8;
  if (a < 7862400) return 4;
  return 2;
}

unsigned refinement_points(const Idea& idea) {
  // An absent status also differs from "completed" and ends here.
  if (idea.refinement_status() != "completed") return 0;
  return idea.action_steps() && !idea.action_steps()->empty() ? 20 : 15;
}

// Either a recording or more than 500 bytes of text is enough; having both still earns 5.
unsigned substance_points(const Idea& idea) {
  const bool audio = idea.audio_path() && !idea.audio_path()->empty();
  return audio || idea.content().size() > 500 ? 5 : 0;
}

}  // namespace

// Also the sort key of the priority order, where the lower rank comes first, so ideas without a
// known priority go last.
int priority_rank(const Idea& idea) {
  if (!idea.priority()) return 3;
  if (*idea.priority() == "high") return 0;
  if (*idea.priority() == "medium") return 1;
  if (*idea.priority() == "low") return 2;
  return 3;
}

// The highest possible parts, 30 + 25 + 20 + 20 + 5, make exactly 100.
unsigned calculate_focus_score(const Idea& idea, Clock::time_point now) {
  return priority_points(idea) + due_points(idea, now) + age_points(idea, now) + refinement_points(idea) +
         substance_points(idea);
}

unsigned calculate_focus_score(const Idea& idea) { return calculate_focus_score(idea, Clock::now()); }

namespace {

// What an order compares, computed once per idea; `seq` (the position in
// the input) breaks ties so that equal ideas keep their input order.
struct SortKey {
  unsigned score = 0;
  int rank = 0;
  std::size_t seq = 0;
};

// Fills in only what the order compares; the score, the costly part, is left at 0 unless the order
// is Smart.
SortKey sort_key(const Idea& idea, std::optional<SortOrder> order, Clock::time_point now, std::size_t seq) {
  SortKey k;
  k.seq = seq;
  if (order == SortOrder::Smart) k.score = calculate_focus_score(idea, now);
  if (order == SortOrder::Priority) k.rank = priority_rank(idea);
  return k;
}

// Whether a goes before b. Creation times are compared as text, not parsed. Since no two keys of
// one input share a seq, two different ideas never tie.
bool comes_before(std::optional<SortOrder> order, const SortKey& ka, const Idea& a, const SortKey& kb,
                  const Idea& b) {
  if (order) {
    switch (*order) {
      case SortOrder::Smart:
        if (ka.score != kb.score) return ka.score > kb.score;
        break;
      case SortOrder::Priority:
        if (ka.rank != kb.rank) return ka.rank < kb.rank;
        if (a.created_at() != b.created_at()) return a.created_at() > b.created_at();
        break;
      case SortOrder::Newest:
        if (a.created_at() != b.created_at()) return a.created_at() > b.created_at();
        break;
      case SortOrder::Oldest:
        if (a.created_at() != b.created_at()) return a.created_at() < b.created_at();
        break;
    }
  }
  return ka.seq < kb.seq;
}

}  // namespace

void sort_ideas(std::vector<Idea>& ideas, SortOrder order, Clock::time_point now) {
  if (ideas.size() < 2) return;
  // Keys are computed once per idea (one clock reading for the whole sort)
  // and sorted on their own; the ideas move once, into their places.
  std::vector<SortKey> keys;
  keys.reserve(ideas.size());
  for (std::size_t i = 0; i < ideas.size(); ++i) keys.push_back(sort_key(ideas[i], order, now, i));
  // The comparison reads the ideas through seq, so none may be moved before this sort is done.
  std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
    return comes_before(order, a, ideas[a.seq], b, ideas[b.seq]);
  });
  std::vector<Idea> sorted;
  sorted.reserve(ideas.size());
  for (const SortKey& k : keys) sorted.push_back(std::move(ideas[k.seq]));
  ideas = std::move(sorted);
}

// Here seq is the number of the offer, not a place in heap_, whose entries change places.
struct TopIdeas::Entry {
  SortKey key;
  Idea idea;
};

TopIdeas::TopIdeas(std::optional<SortOrder> order, std::size_t limit, Clock::time_point now)
    : order_(order), limit_(limit), now_(now) {}
TopIdeas::TopIdeas(std::optional<SortOrder> order, std::size_t limit)
    : TopIdeas(order, limit, Clock::now()) {}
// Defaulted here because the vector needs the complete Entry to move or destroy its elements.
TopIdeas::TopIdeas(TopIdeas&&) noexcept = default;
TopIdeas& TopIdeas::operator=(TopIdeas&&) noexcept = default;
TopIdeas::~TopIdeas() = default;

void TopIdeas::clear() {
  heap_.clear();
  seen_ = 0;
}

// Keeps the best `limit_` ideas with the worst of them in front, the only one a newcomer must
// beat. With limit 2 and scores 40, 10, 30 in smart order, 30 replaces 10; another 30 is then
// turned away, as its seq is higher.
void TopIdeas::offer(Idea idea) {
  const std::size_t seq = seen_++;
  // Without this, an ordered offer would read the front of an empty heap.
  if (limit_ == 0) return;
  // In the order received the first `limit` are final: nothing later wins.
  if (!order_ && heap_.size() == limit_) return;
  // True when a comes before b. As the heap's "less" it brings the last in order to the front.
  const auto later = [this](const Entry& a, const Entry& b) {
    return comes_before(order_, a.key, a.idea, b.key, b.idea);
  };
  // Braces evaluate from left to right, so the key is computed before the idea is moved away.
  Entry entry{sort_key(idea, order_, now_, seq), std::move(idea)};
  if (heap_.size() == limit_) {
    if (!later(entry, heap_.front())) return;
    // Moves the worst entry to the back, where the new one overwrites it.
    std::pop_heap(heap_.begin(), heap_.end(), later);
    heap_.back() = std::move(entry);
  } else {
    heap_.push_back(std::move(entry));
  }
  // Both branches leave the new entry at the back, where push_heap expects it.
  std::push_heap(heap_.begin(), heap_.end(), later);
}

std::vector<Idea> TopIdeas::take() {
  // Needs the same comparison that built the heap; it leaves the entries first to last.
  std::sort_heap(heap_.begin(), heap_.end(), [this](const Entry& a, const Entry& b) {
    return comes_before(order_, a.key, a.idea, b.key, b.idea);
  });
  std::vector<Idea> out;
  out.reserve(heap_.size());
  for (Entry& e : heap_) out.push_back(std::move(e.idea));
  heap_.clear();
  return out;
}

void sort_ideas(std::vector<Idea>& ideas, SortOrder order) { sort_ideas(ideas, order, Clock::now()); }

}  // namespace tarrydex::domain
