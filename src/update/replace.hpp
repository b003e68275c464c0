// Replaces the program's executable file in place so that its path always
// holds a complete file: the new content goes to a temporary file in the
// same directory, is flushed and made executable, and is renamed over the
// path in one step, while the old file is kept under the backup path.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace tarrydex::update {

// The running executable's own path, symbolic links resolved.
Result<std::filesystem::path> current_executable_path();

// The program path with its extension replaced by "old" (added when the
// name has none; a name whose only full stop leads has none).
std::filesystem::path backup_path_for(const std::filesystem::path& program);

// On success the path holds `content` with mode 0755 and no backup or
// temporary file remains; on failure it still holds the old file.
Status replace_executable(const std::filesystem::path& program, std::string_view content);

}  // namespace tarrydex::update
