// The bearer token between runs: the desktop keyring (Secret Service) first,
// a private file in the configuration directory when the keyring cannot be
// used. Every call goes to the keyring and the file system afresh.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarrydex::auth {

Result<std::optional<std::string>> get_token();
Status store_token(std::string_view token);
Status delete_token();
// Creates the directory `tarrydex-cli` in the configuration directory.
Result<std::filesystem::path> token_file_path();

}  // namespace tarrydex::auth
