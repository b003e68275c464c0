/*
 * Converts stored UTC timestamps to time points, and elapsed seconds to a short English phrase;
 * subtracting one time from another is left to the caller.
 */
#include "cache/sync_age.hpp"

#include <date/date.h>
#include <fmt/core.h>

#include "core/text.hpp"

namespace tarrydex::cache {

std::optional<std::chrono::sys_seconds> parse_sqlite_datetime(std::string_view s) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The length test comes first, so the fixed indexes after it stay inside the view.
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  if (!text::fixed_digits(s, 0, 4, year) || !text::fixed_digits(s, 5, 2, month) ||
      !text::fixed_digits(s, 8, 2, day) || !text::fixed_digits(s, 11, 2, hour) ||
      !text::fixed_digits(s, 14, 2, minute) || !text::fixed_digits(s, 17, 2, second)) {
    return std::nullopt;
  }
  const date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                                 date::day{static_cast<unsigned>(day)}};
  // Refuses days the calendar lacks, such as 2023-02-29, before the conversion to sys_days, which
  // needs a valid date.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return date::sys_days{ymd} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
         std::chrono::seconds{second};
}

std::string sync_age_text(std::chrono::seconds elapsed) {
  const auto s = elapsed.count();
  if (s < 0) return "just now";
  // Larger units are tried first and division drops the remainder: 7199 s gives "1 hour ago",
  // 10799 s "2 hours ago".
  if (s >= 2 * 86400) return fmt::format("{} days ago", s / 86400);
  if (s >= 86400) return "1 day ago";
  if (s >= 7200) return fmt::format("{} hours ago", s / 3600);
  if (s >= 3600) return "1 hour ago";
  if (s >= 120) return fmt::format("{} minutes ago", s / 60);
  return "just now";
}

}  // namespace tarrydex::cache
