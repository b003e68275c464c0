// Replaces the program's executable file in place so that its path always
// holds a complete file: the new content goes to a temporary file in the
// same directory, is flushed and made executable, and is renamed over the
// path in one step, while the old file is kept under the backup path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/fault_points.hpp"
#include "core/fd.hpp"
#include "core/result.hpp"
#include "update/update_lock.hpp"

namespace tarrydex::update {

// The running executable's own path, symbolic links resolved.
Result<std::filesystem::path> current_executable_path();

// The program path with its extension replaced by "old" (added when the
// name has none; a name whose only full stop leads has none).
std::filesystem::path backup_path_for(const std::filesystem::path& program);

// The new executable being written beside the program. Until install()
// succeeds the program path is not touched, and a staged file that is given
// up (an error, a refused release) removes its temporary file.
class StagedExecutable {
 public:
  // Clears temporary files that interrupted updates left beside `program`,
  // then creates this update's own. Only the holder of the directory's
  // update lock may do either: another update's temporary file is not a
  // leftover while that update runs. `faults` (none when null) is told of
  // each step of the replacement and must outlive the staged file.
  static Result<StagedExecutable> create(const std::filesystem::path& program, const UpdateLock& lock,
                                         FaultPoints* faults = nullptr);

  StagedExecutable(StagedExecutable&& other) noexcept;
  StagedExecutable& operator=(StagedExecutable&&) = delete;
  StagedExecutable(const StagedExecutable&) = delete;
  StagedExecutable& operator=(const StagedExecutable&) = delete;
  ~StagedExecutable();

  // Appends to the temporary file.
  Status write(std::string_view chunk);

  // Flushes what was written to disk and makes it executable (mode 0755),
  // ready to be tried out at staged_path() and then installed; nothing more
  // can be written.
  Status seal();
  const std::string& staged_path() const { return temp_path_; }

  // On success the program path holds what was written, with mode 0755, and
  // no backup or temporary file remains; on failure it still holds the old
  // file. Seals the file first if that has not been done.
  Status install();

 private:
  StagedExecutable(std::filesystem::path program, int fd, std::string temp_path, FaultPoints* faults)
      : program_(std::move(program)), fd_(fd), temp_path_(std::move(temp_path)), faults_(faults) {}

  void reached(std::string_view step) const;
  // 0, or the errno value a test wants `step` to fail with.
  int injected_error(std::string_view step) const;

  std::filesystem::path program_;
  FileDescriptor fd_;
  std::string temp_path_;  // empty once the file lives under the program's name
  std::uint64_t written_ = 0;
  bool sealed_ = false;
  FaultPoints* faults_ = nullptr;
};

}  // namespace tarrydex::update
