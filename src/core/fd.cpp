#include "core/fd.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace tarrydex {

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    (void)close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileDescriptor::~FileDescriptor() { (void)close(); }

int FileDescriptor::release() { return std::exchange(fd_, -1); }

Status FileDescriptor::close() {
  const int fd = std::exchange(fd_, -1);
  // Not retried on EINTR: on Linux the descriptor is gone either way.
  if (fd >= 0 && ::close(fd) != 0) return Error(os_error_text(errno));
  return {};
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(os_error_text(errno));
    }
    // write(2) makes no progress only on a descriptor that will not take
    // more; waiting for it would never end.
    if (n == 0) return Error(os_error_text(EIO));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::string> read_all(int fd, std::size_t max_bytes, std::size_t expected_size) {
  std::string data;
  data.reserve(std::min(expected_size, max_bytes));
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return data;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(os_error_text(errno));
    }
    data.append(buf, static_cast<std::size_t>(n));
    if (data.size() > max_bytes) return Error(fmt::format("larger than {} bytes", max_bytes));
  }
}

}  // namespace tarrydex
