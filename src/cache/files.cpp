#include "cache/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace tarrydex::cache {

// The cache holds the user's ideas, so what it creates is the user's alone,
// whatever the umask would give; what exists already keeps the mode its
// owner chose. The directories above tarrydex-cli are ordinary ones.
Status make_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (ec) return Error(os_error_text(ec.value()));
  if (::mkdir(dir.c_str(), 0700) == 0) {
    if (::chmod(dir.c_str(), 0700) != 0) return Error(os_error_text(errno));
    return {};
  }
  if (errno != EEXIST) return Error(os_error_text(errno));
  if (!std::filesystem::is_directory(dir, ec)) return Error(os_error_text(ENOTDIR));
  return {};
}

// SQLite would create a missing database under the umask; creating it
// first, empty (which SQLite reads as an empty database), settles its mode,
// and SQLite gives its journals the same one.
Status make_private_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? Status() : Status(Error(os_error_text(errno)));
  const int rc = ::fchmod(fd, 0600);
  const int err = errno;
  ::close(fd);
  if (rc != 0) return Error(os_error_text(err));
  return {};
}

std::optional<FileId> file_id(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId(st.st_dev, st.st_ino);
}

// The journals (and the log's shared-memory index) go along so that the
// fresh database does not take them for its own, and so that the damaged
// file keeps them for whoever looks into it. A journal of an older damaged file must not pass for this one's.
Result<std::filesystem::path> move_aside(const std::filesystem::path& db) {
  auto aside = db;
  aside += ".corrupt";
  if (std::rename(db.c_str(), aside.c_str()) != 0) return Error(os_error_text(errno));
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    auto from = db;
    from += suffix;
    auto to = aside;
    to += suffix;
    if (std::rename(from.c_str(), to.c_str()) != 0) {
      std::error_code ec;
      std::filesystem::remove(to, ec);
      std::filesystem::remove(from, ec);
    }
  }
  return aside;
}

}  // namespace tarrydex::cache
