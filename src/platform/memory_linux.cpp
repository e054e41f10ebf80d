#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace orvex::platform {

void advise_huge_pages(void* p, std::size_t size) {
  constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const std::uintptr_t end = (start + size) & ~(HUGE_PAGE - 1);
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void return_large_blocks_to_system() {
  // Fixing the threshold also stops its growth. 256 KiB keeps the many small
  // buffers of a reading loop in the heap, where reusing them costs nothing.
  (void)mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // A fixed threshold would also fix the trimming of the heaps' free tops at
  // 128 KiB: every worker would give pages back and fault them in again at
  // each buffer (a third of an add's time went to the kernel).
  (void)mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

std::uint64_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return 0;
  return std::uint64_t(pages) * std::uint64_t(page);
}

}  // namespace orvex::platform
