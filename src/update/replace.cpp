#include "update/replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "update/fault_point.hpp"

namespace tarrydex::update {
namespace {

Error write_error(int err) { return Error("Failed to write new binary: " + os_error_text(err)); }

// Owns a file descriptor and, until released, the name of the temporary
// file behind it: a failed replacement leaves no temporary file behind.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  // Creates `dir/.tarrydex-update-XXXXXX` with mode 0600; errno on failure.
  bool create(const std::filesystem::path& dir) {
    std::string tmpl = (dir / ".tarrydex-update-XXXXXX").string();
    fd_ = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd_ < 0) return false;
    path_ = tmpl;
    return true;
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Closes the descriptor; returns 0 or the errno of close.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

  // The file now lives under another name: nothing to remove.
  void release() { path_.clear(); }

 private:
  int fd_ = -1;
  std::string path_;
};

// Removes the backup when the replacement ends, whichever way it ends: on
// success the old file is no longer needed, on failure the program path
// still holds it.
class BackupLink {
 public:
  explicit BackupLink(std::filesystem::path path) : path_(std::move(path)) {}
  BackupLink(const BackupLink&) = delete;
  BackupLink& operator=(const BackupLink&) = delete;
  ~BackupLink() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }

 private:
  std::filesystem::path path_;
};

// Writes all of `content`, retrying short writes; errno on failure.
int write_all(int fd, std::string_view content) {
  std::size_t done = 0;
  while (done < content.size()) {
    if (TARRYDEX_FAULT_FAIL("write")) return errno;
    if (done >= content.size() / 2) TARRYDEX_FAULT_KILL("mid-write");
    std::size_t chunk = std::min<std::size_t>(content.size() - done, 1 << 20);
    ssize_t n = ::write(fd, content.data() + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

void sync_directory(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<std::filesystem::path> current_executable_path() {
  std::error_code ec;
  // The kernel's record of the running executable names the file itself;
  // canonical() also resolves any link left on the way.
  auto path = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) return Error(os_error_text(ec.value())).context("Failed to determine current binary path");
  return path;
}

std::filesystem::path backup_path_for(const std::filesystem::path& program) {
  const std::string name = program.filename().string();
  const auto dot = name.rfind('.');
  const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  return program.parent_path() / (stem + ".old");
}

Status replace_executable(const std::filesystem::path& program, std::string_view content) {
  const auto dir = program.parent_path();
  if (dir.empty()) return Error("No parent directory");
  const auto backup = backup_path_for(program);

  // A program already named like its own backup keeps no second name: the
  // one-step rename below keeps the path whole all the same.
  std::optional<BackupLink> backup_guard;
  if (backup != program) {
    if (TARRYDEX_FAULT_FAIL("backup") || (::unlink(backup.c_str()) != 0 && errno != ENOENT) ||
        ::link(program.c_str(), backup.c_str()) != 0) {
      return Error(os_error_text(errno)).context("Failed to back up current binary");
    }
    backup_guard.emplace(backup);
    TARRYDEX_FAULT_KILL("after-backup");
  }

  TempFile temp;
  if (!temp.create(dir)) return write_error(errno);
  TARRYDEX_FAULT_KILL("after-temp-create");
  if (int err = write_all(temp.fd(), content)) return write_error(err);
  if (TARRYDEX_FAULT_FAIL("fsync") || ::fsync(temp.fd()) != 0) return write_error(errno);
  TARRYDEX_FAULT_KILL("after-fsync");
  if (TARRYDEX_FAULT_FAIL("chmod") || ::fchmod(temp.fd(), 0755) != 0) return Error(os_error_text(errno));
  if (int err = temp.close()) return write_error(err);

  TARRYDEX_FAULT_KILL("before-rename");
  if (TARRYDEX_FAULT_FAIL("rename") || ::rename(temp.path().c_str(), program.c_str()) != 0) {
    return write_error(errno);
  }
  temp.release();
  sync_directory(dir);
  TARRYDEX_FAULT_KILL("after-rename");
  return {};
}

}  // namespace tarrydex::update
