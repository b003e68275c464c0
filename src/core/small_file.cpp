#include "core/small_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/fd.hpp"

namespace tarrydex::files {
namespace {

constexpr const char* kNotRegular = "not a regular file";
constexpr const char* kSymlink = "not a regular file (a symbolic link)";

// Removes a temporary file unless it has been renamed into place.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

// Why a file with this metadata is not read, if it is not.
std::optional<std::string> refusal(const struct stat& st, std::size_t max_bytes) {
  if (S_ISLNK(st.st_mode)) return std::string(kSymlink);
  // Reading a directory has always failed with this message.
  if (S_ISDIR(st.st_mode)) return os_error_text(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::string(kNotRegular);
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
    return fmt::format("larger than {} bytes", max_bytes);
  }
  return std::nullopt;
}

// Makes the rename itself durable; a directory that cannot be flushed
// still holds the new file, so a failure here changes nothing for the caller.
void sync_directory(const std::filesystem::path& dir) {
  FileDescriptor fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) (void)::fsync(fd.get());
}

}  // namespace

Result<std::optional<std::string>> read_small_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                   FinalLink links) {
  const bool follow = links == FinalLink::Follow;
  struct stat st {};
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
    return std::optional<std::string>();
  // Refused from the metadata alone: a FIFO or a device is never opened.
  if (auto refused = refusal(st, max_bytes)) return Error(std::move(*refused));
  // O_NONBLOCK (and O_NOFOLLOW) cover a FIFO (or a link) put there since.
  FileDescriptor fd(
      ::open(path.c_str(), O_RDONLY | (follow ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int err = errno;
    return Error(err == ELOOP ? std::string(kSymlink) : os_error_text(err));
  }
  // The descriptor, not the path, says what was opened.
  if (::fstat(fd.get(), &st) != 0) return Error(os_error_text(errno));
  if (auto refused = refusal(st, max_bytes)) return Error(std::move(*refused));

  // A file that grows while it is read is held to the same bound.
  auto data = read_all(fd.get(), max_bytes, static_cast<std::size_t>(st.st_size));
  if (!data) return std::move(data).error();
  return std::optional<std::string>(std::move(data).value());
}

Status write_private_file(const std::filesystem::path& path, std::string_view bytes,
                          const std::string& write_failure) {
  // Beside the target, so the rename stays within one file system.
  std::string name = path.string() + ".XXXXXX";
  // mkostemp creates the file exclusively, with mode 0600 whatever the umask.
  FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return Error(os_error_text(errno));
  TempFile temp(std::move(name));
  if (::fchmod(fd.get(), 0600) != 0) return Error(os_error_text(errno));
  if (auto written = write_all(fd.get(), bytes); !written) {
    return std::move(written).error().context(write_failure);
  }
  if (::fsync(fd.get()) != 0) return Error(os_error_text(errno)).context(write_failure);
  if (Status closed = fd.close(); !closed) return std::move(closed).error().context(write_failure);
  if (::rename(temp.path().c_str(), path.c_str()) != 0) return Error(os_error_text(errno));
  temp.keep();
  sync_directory(path.parent_path());
  return {};
}

}  // namespace tarrydex::files
