// The error value every fallible operation returns: a message, an ordered
// chain of causes, and an optional API failure kind that stays visible when
// the error is wrapped in context messages.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarrydex {

// Kinds of a failed service call, in declaration order. The displayed
// messages live with the API client; the kind is what callers decide on.
enum class ApiErrorKind {
  Unauthorized,
  RateLimited,
  NotFound,
  ValidationError,
  NetworkError,
  ServerError,
};

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  static Error api(ApiErrorKind kind, std::string message) {
    Error e(std::move(message));
    e.api_kind_ = kind;
    return e;
  }

  // A call the user abandoned (Esc while it waited): a failure like any
  // other, that callers can still tell apart, also beneath context messages.
  static Error cancelled(std::string message) {
    Error e(std::move(message));
    e.cancelled_ = true;
    return e;
  }
  // Carries the mark over to an error built from a cancelled one.
  Error& mark_cancelled(bool cancelled) {
    cancelled_ = cancelled;
    return *this;
  }

  // A failure the user has been told of already, in its own words (an
  // ended session): it still ends the run with status 1, and its report is
  // empty, also beneath context messages.
  static Error already_told(std::string message) {
    Error e(std::move(message));
    e.told_ = true;
    return e;
  }
  bool is_already_told() const { return told_; }

  // Wraps this error in a context message: this error becomes the first cause.
  [[nodiscard]] Error context(std::string message) const&;
  [[nodiscard]] Error context(std::string message) &&;

  // Appends a cause below the existing ones (for errors built from several
  // lower failures at once).
  Error& with_cause(std::string cause) {
    causes_.push_back(std::move(cause));
    return *this;
  }

  const std::string& message() const { return message_; }
  const std::vector<std::string>& causes() const { return causes_; }
  std::optional<ApiErrorKind> api_kind() const { return api_kind_; }
  bool is_api(ApiErrorKind kind) const { return api_kind_ == kind; }
  bool is_cancelled() const { return cancelled_; }

  // The report the program prints for an error that reaches the top:
  // "Error: " and the message, then the causes, ending with a line end;
  // nothing for a failure already told.
  // Messages often quote what a service sent, so control characters are
  // shown as harmless text: a report cannot retitle or clear the terminal.
  std::string report() const;
  // The message and its causes on one line, ": " between.
  std::string one_line() const;

 private:
  std::string message_;
  std::vector<std::string> causes_;
  std::optional<ApiErrorKind> api_kind_;
  bool cancelled_ = false;
  bool told_ = false;
};

}  // namespace tarrydex

namespace tarrydex {

// The operating system's message for an errno value, with its number:
// "Permission denied (os error 13)".
std::string os_error_text(int err);

}  // namespace tarrydex
