/*
 * Tests ideas against a listing's filters, stopping at the first that fails. An idea's timestamps
 * go through parse_date before any comparison, while the filter's own dates and `today` are
 * compared unchecked, so callers must supply them as YYYY-MM-DD.
 */
#include "domain/filter.hpp"

#include <date/date.h>

#include <algorithm>
#include <cctype>

#include "domain/words.hpp"

namespace tarrydex::domain {
namespace {

bool digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The first ten bytes of a timestamp, when they are a date: what a due date
// or a creation time is compared by.
std::optional<std::string> date_of(std::optional<std::string_view> timestamp) {
  if (!timestamp) return std::nullopt;
  // The date is taken as written, without time zone conversion; malformed text counts as no date.
  return parse_date(date_prefix(*timestamp));
}

}  // namespace

std::optional<std::string> parse_date(std::string_view text) {
  // Checking the shape first means std::stoi below gets only two or four digits, so it cannot
  // throw.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digits(text.substr(0, 4)) ||
      !digits(text.substr(5, 2)) || !digits(text.substr(8, 2))) {
    return std::nullopt;
  }
  const int y = std::stoi(std::string(text.substr(0, 4)));
  const auto m = static_cast<unsigned>(std::stoi(std::string(text.substr(5, 2))));
  const auto d = static_cast<unsigned>(std::stoi(std::string(text.substr(8, 2))));
  // Digits alone would let 2023-02-30 through; ok() also checks month lengths and leap years.
  if (!date::year_month_day(date::year(y), date::month(m), date::day(d)).ok()) return std::nullopt;
  return std::string(text);
}

std::string utc_date(std::chrono::system_clock::time_point now) {
  return date::format("%F", date::floor<date::days>(now));
}

bool IdeaFilter::keeps(const Idea& idea, std::string_view today) const {
  if (state && (*state == State::Done) != idea.is_done()) return false;
  if (!priorities.empty()) {
    const auto p = idea.priority();
    // A missing and an empty priority both match "none".
    const std::string wanted = p && !p->empty() ? std::string(*p) : std::string("none");
    if (std::find(priorities.begin(), priorities.end(), wanted) == priorities.end()) return false;
  }
  // Dates in the same form compare as text.
  const auto due = date_of(idea.due_date());
  if (due_before && !(due && *due < *due_before)) return false;
  // With today 2024-05-10, an open idea due 2024-05-09 stays and one due 2024-05-10 goes.
  if (overdue && (idea.is_done() || !due || !(*due < today))) return false;
  if (since) {
    const auto created = date_of(idea.created_at());
    if (!created || *created < *since) return false;
  }
  return true;
}

}  // namespace tarrydex::domain
