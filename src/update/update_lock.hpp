// The one update at a time of a directory's executables. Two updates of the
// same directory would otherwise clear each other's temporary file as a
// leftover, or rename over each other's result; the second one to start is
// turned away while the first holds the lock.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/fd.hpp"
#include "core/result.hpp"

namespace tarrydex::update {

// Beside the program, so every update of a program in that directory meets
// the same file, and no other name the updater clears looks like it.
inline constexpr std::string_view kLockName = ".tarrydex-update.lock";

class UpdateLock {
 public:
  // An advisory lock (flock) on the lock file beside `program`, created
  // when missing; fails at once, without waiting, when another update holds
  // it. A symbolic link or anything but a regular file there is refused.
  static Result<UpdateLock> acquire(const std::filesystem::path& program);

  UpdateLock(UpdateLock&&) noexcept = default;
  UpdateLock& operator=(UpdateLock&&) = delete;
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;
  // Removes the lock file, then lets go: an update that opened the file
  // meanwhile finds it is no longer the one at the path and starts over, so
  // nothing is left behind in the directory.
  ~UpdateLock();

  const std::filesystem::path& path() const { return path_; }

 private:
  UpdateLock(std::filesystem::path path, FileDescriptor fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::filesystem::path path_;
  FileDescriptor fd_;
};

}  // namespace tarrydex::update
