#include "update/replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include "update/stale_temp.hpp"

namespace tarrydex::update {
namespace {

Error write_error(int err) { return Error("Failed to write new binary: " + os_error_text(err)); }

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

void sync_directory(const std::filesystem::path& dir) {
  FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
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

Result<StagedExecutable> StagedExecutable::create(const std::filesystem::path& program,
                                                  [[maybe_unused]] const UpdateLock& lock,
                                                  FaultPoints* faults) {
  const auto dir = program.parent_path();
  if (dir.empty()) return Error("No parent directory");
  remove_stale_temp_files(dir);
  std::string tmpl = (dir / (std::string(kTempPrefix) + "XXXXXX")).string();
  // mkostemp() gives mode 0600: nobody else can change the file before it
  // becomes the program.
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return write_error(errno);
  StagedExecutable staged(program, fd, std::move(tmpl), faults);
  staged.reached("after-temp-create");
  return staged;
}

StagedExecutable::StagedExecutable(StagedExecutable&& other) noexcept
    : program_(std::move(other.program_)),
      fd_(std::move(other.fd_)),
      temp_path_(std::exchange(other.temp_path_, {})),
      written_(other.written_),
      sealed_(other.sealed_),
      faults_(other.faults_) {}

StagedExecutable::~StagedExecutable() {
  (void)fd_.close();
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
}

void StagedExecutable::reached(std::string_view step) const {
  if (faults_ != nullptr) faults_->reached(step);
}

int StagedExecutable::injected_error(std::string_view step) const {
  return faults_ != nullptr ? faults_->injected_error(step) : 0;
}

Status StagedExecutable::write(std::string_view chunk) {
  if (written_ > 0) reached("mid-write");
  while (!chunk.empty()) {
    if (const int err = injected_error("write")) return write_error(err);
    ssize_t n = ::write(fd_.get(), chunk.data(), std::min<std::size_t>(chunk.size(), 1 << 20));
    if (n < 0) {
      if (errno == EINTR) continue;
      return write_error(errno);
    }
    chunk.remove_prefix(static_cast<std::size_t>(n));
    written_ += static_cast<std::uint64_t>(n);
  }
  return {};
}

Status StagedExecutable::seal() {
  if (sealed_) return {};
  if (const int err = injected_error("fsync")) return write_error(err);
  if (::fsync(fd_.get()) != 0) return write_error(errno);
  reached("after-fsync");
  if (const int err = injected_error("chmod")) return Error(os_error_text(err));
  if (::fchmod(fd_.get(), 0755) != 0) return Error(os_error_text(errno));
  // Closed before anyone runs it: a file still open for writing cannot be
  // executed (ETXTBSY).
  if (Status closed = fd_.close(); !closed) {
    return Error("Failed to write new binary: " + closed.error().message());
  }
  sealed_ = true;
  return {};
}

Status StagedExecutable::install() {
  if (Status sealed = seal(); !sealed) return sealed;

  // The first change to the program path's directory beyond the temporary
  // file: everything that can refuse the release has passed by now.
  const auto backup = backup_path_for(program_);
  // A program already named like its own backup keeps no second name: the
  // one-step rename below keeps the path whole all the same.
  std::optional<BackupLink> backup_guard;
  if (backup != program_) {
    const auto backup_error = [](int err) {
      return Error(os_error_text(err)).context("Failed to back up current binary");
    };
    if (const int err = injected_error("backup")) return backup_error(err);
    if ((::unlink(backup.c_str()) != 0 && errno != ENOENT) || ::link(program_.c_str(), backup.c_str()) != 0) {
      return backup_error(errno);
    }
    backup_guard.emplace(backup);
    reached("after-backup");
  }

  reached("before-rename");
  if (const int err = injected_error("rename")) return write_error(err);
  if (::rename(temp_path_.c_str(), program_.c_str()) != 0) return write_error(errno);
  temp_path_.clear();
  sync_directory(program_.parent_path());
  reached("after-rename");
  return {};
}

}  // namespace tarrydex::update
