/*
 * Takes and gives back the update lock of one directory. acquire() opens the lock file, locks it
 * without waiting and then checks that the locked file is still the one at the path. The open
 * descriptor carries the lock, so it moves into the returned UpdateLock and lives as long as that
 * object.
 */
#include "update/update_lock.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tarrydex::update {

Result<UpdateLock> UpdateLock::acquire(const std::filesystem::path& program) {
  const auto dir = program.parent_path();
  if (dir.empty()) return Error("No parent directory");
  const auto path = dir / kLockName;
  const auto failed = [&path](const std::string& why) {
    return Error(why).context(fmt::format("Cannot lock {} for the update", path.string()));
  };
  // A holder that is letting go removes the file first; whoever had it open
  // then holds a lock on a file no longer at the path, and tries again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // O_CLOEXEC also matters for the lock: a flock lasts while a copy of the descriptor is open,
    // so one inherited by a started program could outlive the update.
    FileDescriptor fd(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (!fd.valid()) {
      const int err = errno;
      return failed(err == ELOOP ? "a symbolic link is in its place" : os_error_text(err));
    }
    struct stat held {};
    if (::fstat(fd.get(), &held) != 0) return failed(os_error_text(errno));
    if (!S_ISREG(held.st_mode)) return failed("not a regular file");
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      if (err == EWOULDBLOCK) {
        return Error(fmt::format("Another update of the program in {} is running", dir.string()));
      }
      if (err == EINTR) continue;
      return failed(os_error_text(err));
    }
    struct stat now {};
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
      return UpdateLock(path, std::move(fd));
    }
  }
  return failed("the lock file keeps changing");
}

UpdateLock::~UpdateLock() {
  // An object without a descriptor holds no lock, and the name may by now belong to another
  // holder's file.
  if (!fd_.valid()) return;
  ::unlink(path_.c_str());
  (void)fd_.close();
}

}  // namespace tarrydex::update
