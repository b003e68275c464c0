// Takes the program's executable out of a downloaded release: a gzip
// compressed tar archive held in memory. The executable is the first regular
// file member whose file name is `tarrydex` or `tarrydex-cli`, at any depth.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarrydex::update {

// The last component of an archive member's path, the way a path library
// sees it: trailing slashes and "." components are ignored, and a path that
// ends in ".." (or is only "/" or ".") has none.
std::optional<std::string_view> member_file_name(std::string_view path);

// The content of the executable member, or the error that rejects the
// archive. Never touches the file system.
Result<std::string> extract_executable(std::string_view gzip_tar);

}  // namespace tarrydex::update
