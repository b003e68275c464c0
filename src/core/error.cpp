#include "core/error.hpp"

#include <fmt/format.h>

#include "core/text.hpp"

namespace tarrydex {

Error Error::context(std::string message) const& {
  Error copy = *this;
  return std::move(copy).context(std::move(message));
}

Error Error::context(std::string message) && {
  Error outer(std::move(message));
  outer.causes_.reserve(causes_.size() + 1);
  outer.causes_.push_back(std::move(message_));
  for (auto& c : causes_) outer.causes_.push_back(std::move(c));
  outer.api_kind_ = api_kind_;
  outer.cancelled_ = cancelled_;
  outer.told_ = told_;
  return outer;
}

namespace {

// Writes `text` after `first_prefix`; every further line of it is indented
// to the column where the text began.
void append_indented(std::string& out, const std::string& first_prefix, const std::string& raw) {
  out += first_prefix;
  const std::string indent(first_prefix.size(), ' ');
  for (char c : text::neutralize_controls(raw)) {
    out += c;
    if (c == '\n') out += indent;
  }
  out += '\n';
}

}  // namespace

std::string Error::one_line() const {
  std::string s = message_;
  for (const std::string& cause : causes_) s += ": " + cause;
  return s;
}

std::string Error::report() const {
  if (told_) return {};
  std::string out = "Error: " + text::neutralize_controls(message_) + "\n";
  if (causes_.empty()) return out;
  out += "\nCaused by:\n";
  if (causes_.size() == 1) {
    append_indented(out, "    ", causes_.front());
    return out;
  }
  for (std::size_t i = 0; i < causes_.size(); ++i) {
    append_indented(out, fmt::format("{:>5}: ", i), causes_[i]);
  }
  return out;
}

}  // namespace tarrydex

#include <cstring>

namespace tarrydex {

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* msg = ::strerror_r(err, buf, sizeof buf);
  return fmt::format("{} (os error {})", msg, err);
}

}  // namespace tarrydex
