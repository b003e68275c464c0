/*
 * Passes a release executable from a reader to a writer through one fixed buffer, so memory use
 * does not grow with the file. The first 64 bytes are also gathered on the side, because the ELF
 * check needs a whole header and the reader may deliver it in pieces.
 */
#include "update/release_binary.hpp"

#include <elf.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

namespace tarrydex::update {
namespace {

constexpr std::size_t kHeaderBytes = sizeof(Elf64_Ehdr);

Error too_large() { return Error("Release binary is larger than 256 MiB"); }
#if defined(__aarch64__)
constexpr unsigned kMachine = EM_AARCH64;
constexpr const char* kMachineName = "aarch64";
#else
constexpr unsigned kMachine = EM_X86_64;
constexpr const char* kMachineName = "x86-64";
#endif

Error not_executable() {
  return Error(fmt::format("Release binary is not an {} ELF executable", kMachineName));
}

unsigned read_le16(std::string_view bytes, std::size_t at) {
  const auto byte = [&bytes](std::size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[i]));
  };
  // The low byte comes first: bytes B7 00 give 0xB7, or 183, which is EM_AARCH64. Without the
  // unsigned cast, a signed char B7 would turn negative and spoil the value.
  return byte(at) | (byte(at + 1) << 8);
}

}  // namespace

bool is_native_executable(std::string_view header) {
  // This length test comes first because the indexing below relies on it.
  if (header.size() < kHeaderBytes) return false;
  if (header.substr(0, SELFMAG) != std::string_view(ELFMAG, SELFMAG)) return false;
  if (header[EI_CLASS] != ELFCLASS64 || header[EI_DATA] != ELFDATA2LSB) return false;
  const unsigned type = read_le16(header, offsetof(Elf64_Ehdr, e_type));
  const unsigned machine = read_le16(header, offsetof(Elf64_Ehdr, e_machine));
  return machine == kMachine && (type == ET_EXEC || type == ET_DYN);
}

Status check_announced_size(std::uint64_t announced, std::uint64_t cap) {
  if (announced > cap) return too_large();
  return {};
}

Status copy_release_binary(const ChunkReader& read, const ChunkWriter& write, std::uint64_t cap) {
  std::array<char, 64 * 1024> buf{};
  std::string header;
  std::uint64_t total = 0;
  for (;;) {
    auto n = read(buf);
    if (!n) return std::move(n).error();
    if (*n == 0) break;
    // total never exceeds cap, so this subtraction cannot wrap, while total + *n might. With cap
    // 100 and total 90, a piece of 10 passes and one of 11 is refused before it is written.
    if (*n > cap - total) return too_large();
    if (header.size() < kHeaderBytes) {
      header.append(buf.data(), std::min(*n, kHeaderBytes - header.size()));
      // Junk is turned away at its first bytes, not after 256 MiB of it.
      if (header.size() == kHeaderBytes && !is_native_executable(header)) return not_executable();
    }
    if (auto written = write(std::string_view(buf.data(), *n)); !written) return written;
    total += *n;
  }
  if (total == 0) return Error("Release binary is empty");
  // A file shorter than the header never reaches the check in the loop, so it is refused here.
  if (!is_native_executable(header)) return not_executable();
  return {};
}

}  // namespace tarrydex::update
