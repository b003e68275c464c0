#pragma once
// A large buffer filled once, soon after it is allocated, pays one trap per
// 4 KiB page on first touch, and on a virtual machine each trap is costly:
// 76 MB is 19,000 of them. Asking for huge pages over the buffer's 2 MiB-
// aligned interior turns that into a few dozen. The edges keep small pages,
// and a kernel that says no changes nothing, so its answer is ignored.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace tarrydex {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Below two huge pages, the aligned interior may hold none.
inline void advise_huge_pages(void* data, std::size_t bytes) {
  if (data == nullptr || bytes < 2 * kHugePage) return;
  const auto first = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t start = (first + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  const std::uintptr_t end = (first + bytes) & ~std::uintptr_t{kHugePage - 1};
  if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace tarrydex
