// The replacement's temporary files, `.tarrydex-update-` and six letters or
// digits, beside the program. An update killed part-way leaves one behind;
// the next update clears them before it writes its own.
#pragma once

#include <filesystem>
#include <string_view>

namespace tarrydex::update {

inline constexpr std::string_view kTempPrefix = ".tarrydex-update-";

// True for a name mkostemp() may have made from kTempPrefix + "XXXXXX".
bool is_temp_file_name(std::string_view name);

// Removes the regular files in `dir` named like a temporary file; links,
// folders and other names stay. Failures are ignored: a leftover costs
// space, not correctness.
void remove_stale_temp_files(const std::filesystem::path& dir);

}  // namespace tarrydex::update
