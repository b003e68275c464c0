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

// Writes `bytes` to a new file made from `temp_template` (ending in
// XXXXXX, in the target's directory so the rename stays within one file
// system), gives it `mode`, and renames it over `path`. Writing or flushing
// fails with `write_failure` over the system's message, when one is given.
Status write_and_rename(const std::filesystem::path& path, std::string temp_template, mode_t mode,
                        std::string_view bytes, const std::string& write_failure) {
  // mkostemp creates the file exclusively, with mode 0600 whatever the umask.
  FileDescriptor fd(::mkostemp(temp_template.data(), O_CLOEXEC));
  if (fd.get() < 0) return Error(os_error_text(errno));
  TempFile temp(std::move(temp_template));
  if (::fchmod(fd.get(), mode) != 0) return Error(os_error_text(errno));
  auto failed = [&](Error e) {
    return write_failure.empty() ? std::move(e) : std::move(e).context(write_failure);
  };
  if (auto written = write_all(fd.get(), bytes); !written) return failed(std::move(written).error());
  if (::fsync(fd.get()) != 0) return failed(Error(os_error_text(errno)));
  if (Status closed = fd.close(); !closed) return failed(std::move(closed).error());
  if (::rename(temp.path().c_str(), path.c_str()) != 0) return Error(os_error_text(errno));
  temp.keep();
  sync_directory(path.parent_path());
  return {};
}

// The mode a new file of `wanted` would get from open(2). The program
// starts no thread that creates files, so reading the umask by setting it
// back at once races with nothing.
mode_t after_umask(mode_t wanted) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return wanted & ~mask;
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
  return write_and_rename(path, path.string() + ".XXXXXX", 0600, bytes, write_failure);
}

Status replace_regular_file(const std::filesystem::path& path, std::string_view bytes,
                            const std::string& refused) {
  mode_t mode = 0;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    // Writing to a directory has always failed with this message.
    if (S_ISDIR(st.st_mode)) return Error(os_error_text(EISDIR));
    // Never written through: a link's target is not the file the user
    // named, and a FIFO would hold the command until someone reads it.
    if (!S_ISREG(st.st_mode)) return Error(S_ISLNK(st.st_mode) ? kSymlink : kNotRegular).context(refused);
    mode = st.st_mode & 0777;
  } else {
    mode = after_umask(0666);
  }
  // A fixed short name: the target's own name may already be as long as a
  // name can be.
  return write_and_rename(path, (path.parent_path() / ".tarrydex-XXXXXX").string(), mode, bytes, {});
}

}  // namespace tarrydex::files
