// The login's two terminal prompts.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarrydex::auth {

// "{label}: " on standard error, then an edited line from the terminal;
// an empty line is not accepted. The text is returned as typed.
Result<std::string> prompt_line(std::string_view label);

// `prompt` on the controlling terminal, then one line read from it with echo
// off, without its line end. The caller wipes the result after use.
Result<std::string> prompt_password(std::string_view prompt);

// The two prompts as the login flow asks them, so that a test can answer.
class Prompter {
 public:
  virtual ~Prompter() = default;
  virtual Result<std::string> line(std::string_view label) = 0;
  virtual Result<std::string> password(std::string_view prompt) = 0;
};

// The terminal's prompts above.
class TerminalPrompter final : public Prompter {
 public:
  Result<std::string> line(std::string_view label) override { return prompt_line(label); }
  Result<std::string> password(std::string_view prompt) override { return prompt_password(prompt); }
};

}  // namespace tarrydex::auth
