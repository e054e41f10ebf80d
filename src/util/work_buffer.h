// The size of a large work buffer (a read, write or decode piece).
//
// The fuzz build (ORVEX_FUZZ_CHEAP, set for the libraries that read and write
// archives) caps it at 64 KiB, within the sanitizer allocator's own pools: a
// larger buffer is mapped, poisoned and unmapped for every archive, thousands
// of times a second. Every other build uses the size asked for.
#pragma once

#include <algorithm>
#include <cstddef>

namespace orvex {

// Internal linkage: the libraries that include it differ in the macro.
static constexpr std::size_t work_buffer_size(std::size_t asked) {
#ifdef ORVEX_FUZZ_CHEAP
  return std::min<std::size_t>(asked, 65536);
#else
  return asked;
#endif
}

}  // namespace orvex
