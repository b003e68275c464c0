// Finds the program's executable in a downloaded release: a gzip compressed
// tar archive held in memory. The executable is the first regular file
// member whose file name is `tarrydex` or `tarrydex-cli`, at any depth. Its
// content is handed out in pieces, so a member far larger than the download
// never has to fit in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "core/result.hpp"

struct archive;

namespace tarrydex::update {

// The last component of an archive member's path, the way a path library
// sees it: trailing slashes and "." components are ignored, and a path that
// ends in ".." (or is only "/" or ".") has none.
std::optional<std::string_view> member_file_name(std::string_view path);

class ExecutableMember {
 public:
  // Walks the archive up to the executable member, or returns the error that
  // rejects the archive. Never touches the file system. The archive's bytes
  // must outlive the member.
  static Result<ExecutableMember> find(std::string_view gzip_tar);

  // The size the member's header announces.
  std::uint64_t announced_size() const { return announced_size_; }

  // Fills the front of `buf` with the next piece of the content; 0 at the end.
  Result<std::size_t> read(std::span<char> buf);

 private:
  struct Closer {
    void operator()(archive* a) const;
  };
  ExecutableMember(std::unique_ptr<archive, Closer> reader, std::uint64_t announced_size)
      : reader_(std::move(reader)), announced_size_(announced_size) {}

  std::unique_ptr<archive, Closer> reader_;
  std::uint64_t announced_size_ = 0;
};

}  // namespace tarrydex::update
