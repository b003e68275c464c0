/*
 * Draws a one-line download bar that is rewritten in place, with the byte counts and the average
 * rate since construction. Each update records the count, then redraws at most about every 100
 * milliseconds; the destructor draws the last count once more and ends the line. On a null stream
 * or one that is not a terminal nothing is written.
 */
#include "update/progress.hpp"

#include <fmt/format.h>
#include <unistd.h>

namespace tarrydex::update {

std::string human_bytes(double bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  // 1536 becomes `1.5 KiB`; the unit bound keeps sizes beyond the table in TiB.
  while (bytes >= 1024.0 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024.0;
    ++unit;
  }
  if (unit == 0) return fmt::format("{:.0f} B", bytes);
  return fmt::format("{:.1f} {}", bytes, kUnits[unit]);
}

std::string render_progress(std::uint64_t received, std::uint64_t total, double seconds) {
  const double rate = seconds > 0 ? static_cast<double>(received) / seconds : 0.0;
  const std::string rate_text = human_bytes(rate) + "/s";
  if (total == 0 || received > total) {
    return fmt::format("{}  {}", human_bytes(static_cast<double>(received)), rate_text);
  }
  constexpr std::size_t kWidth = 30;
  const double fraction = static_cast<double>(received) / static_cast<double>(total);
  // Rounds down: 1 of 4 bytes gives 7.5, so 7 marks and 23 dashes. The test above keeps `received`
  // at or below `total`, so the subtraction cannot wrap.
  const auto filled = static_cast<std::size_t>(fraction * kWidth);
  return fmt::format("[{}{}] {} / {}  {}", std::string(filled, '#'), std::string(kWidth - filled, '-'),
                     human_bytes(static_cast<double>(received)), human_bytes(static_cast<double>(total)),
                     rate_text);
}

ProgressBar::ProgressBar(std::FILE* stream, std::uint64_t expected)
    : stream_(stream),
      total_(expected),
      enabled_(stream != nullptr && ::isatty(::fileno(stream)) == 1),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

ProgressBar::~ProgressBar() {
  if (!enabled_ || !drawn_) return;
  // The time limit in update() may have skipped the final count.
  draw(last_received_);
  std::fputs("\n", stream_);
  std::fflush(stream_);
}

void ProgressBar::update(std::uint64_t received, std::optional<std::uint64_t> announced) {
  last_received_ = received;
  if (announced) total_ = *announced;
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  draw(received);
}

void ProgressBar::draw(std::uint64_t received) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Carriage return and erase-line redraw the bar in place.
  std::fputs(("\r\x1b[K" + render_progress(received, total_, seconds)).c_str(), stream_);
  std::fflush(stream_);
  drawn_ = true;
}

}  // namespace tarrydex::update
