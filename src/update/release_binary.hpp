// What a release's executable must be before it may take the program's
// place: not empty, an ELF executable for this machine (x86-64), and at most
// 256 MiB. A release that fails here would leave the user without a program
// that starts, so it is refused while the old executable is still in place.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "core/result.hpp"

namespace tarrydex::update {

inline constexpr std::uint64_t kMaxReleaseBinaryBytes = std::uint64_t{256} << 20;

// Fills the front of the buffer with the next piece; 0 at the end.
using ChunkReader = std::function<Result<std::size_t>(std::span<char>)>;
using ChunkWriter = std::function<Status(std::string_view)>;

// True when `header` starts with a whole 64-bit little-endian ELF header of
// an executable or a position-independent executable for the machine this
// build runs on (x86-64 or aarch64): an executable of another architecture
// could not run here.
bool is_native_executable(std::string_view header);

// Refuses a member whose header already announces more than `cap` bytes,
// before anything is written.
Status check_announced_size(std::uint64_t announced, std::uint64_t cap = kMaxReleaseBinaryBytes);

// Copies the binary from `read` to `write` piece by piece, stopping with an
// error as soon as it passes `cap` bytes or its first bytes cannot start an
// x86-64 executable, and refusing it when it turns out empty. Read errors
// pass through unchanged, and so do write errors.
Status copy_release_binary(const ChunkReader& read, const ChunkWriter& write,
                           std::uint64_t cap = kMaxReleaseBinaryBytes);

}  // namespace tarrydex::update
