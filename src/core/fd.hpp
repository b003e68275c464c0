// The owner of one file descriptor, closed on every path, and the two
// loops every caller of write(2) and read(2) otherwise writes again:
// writing all of a text across short writes and signals, and reading a
// descriptor to its end within a bound.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarrydex {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  // Takes ownership of `fd`; a negative value owns nothing.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor over; nothing is owned any more.
  int release();
  // Closes now; close's own failure (a late write error on some file
  // systems) is the error. Owns nothing afterwards either way.
  Status close();

 private:
  int fd_ = -1;
};

// Writes every byte of `bytes`, retrying short writes and EINTR. The error
// is the system's message.
Status write_all(int fd, std::string_view bytes);

// Reads until the end of input, retrying EINTR. More than `max_bytes`
// bytes is the error "larger than {max_bytes} bytes" (the rest is not
// read); otherwise the error is the system's message.
Result<std::string> read_all(int fd, std::size_t max_bytes, std::size_t expected_size = 0);

}  // namespace tarrydex
