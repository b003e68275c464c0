// The command bodies the dispatcher runs. Each returns success or an error;
// only the dispatcher reports errors and chooses the exit status.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "cli_args.hpp"
#include "core/result.hpp"

namespace tarrydex::cli::auth {
// Interactive login; stores the token and returns it.
Result<std::string> login(const std::string& base_url);
Status logout(const std::string& base_url);
}  // namespace tarrydex::cli::auth

namespace tarrydex::cli::ideas {
Status list(const std::string& base_url, std::size_t limit, bool json, bool hide_done, SortOrder sort);
Status search(const std::string& base_url, std::string query, std::size_t limit, bool json);
Status show(const std::string& base_url, std::string uuid, bool markdown, bool json);
Status done(const std::string& base_url, std::string uuid, bool json);
Status export_idea(const std::string& base_url, std::string uuid, std::optional<std::string> output);
}  // namespace tarrydex::cli::ideas

namespace tarrydex::cli::update {
Status run(const std::string& base_url, bool check, bool json);
}  // namespace tarrydex::cli::update

namespace tarrydex::tui {
// The full-screen application: start-up (login when needed), loop, tear-down.
Status run(const std::string& base_url);
}  // namespace tarrydex::tui
