// The download's progress bar on standard error, drawn only when standard
// error is a terminal so that piped and logged output stay clean.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace tarrydex::update {

// One line of the bar: received and total bytes, and the rate. A total of 0
// (unknown), or one the download has already passed, draws no bar, only
// the counts: a total that is wrong is no total.
std::string render_progress(std::uint64_t received, std::uint64_t total, double seconds);

// "1.5 MiB"-style sizes.
std::string human_bytes(double bytes);

class ProgressBar {
 public:
  // `expected` is the size the release record gave (0: none).
  ProgressBar(std::FILE* stream, std::uint64_t expected);
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  ~ProgressBar();

  // The length the answer announced, when it did, is the total: it
  // describes these bytes, the record only what was published.
  void update(std::uint64_t received, std::optional<std::uint64_t> announced = std::nullopt);

 private:
  void draw(std::uint64_t received);

  std::FILE* stream_;
  std::uint64_t total_;
  bool enabled_;
  bool drawn_ = false;
  std::uint64_t last_received_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace tarrydex::update
