// Memory advice for large blocks that are read and written at random (codec
// models), and the machine's memory size for the budgets of work in flight.
// Advice only: the contents of a block never change, and a system that does
// not take the advice runs the same, only slower.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvex::platform {

// Asks the system to back the whole huge pages inside [p, p + size) with huge
// pages, which saves most address-translation misses on random access. Pages
// are still committed only when first touched. Failures are ignored.
void advise_huge_pages(void* p, std::size_t size);

// Large blocks go back to the system when they are freed. The C library
// would otherwise raise its threshold for that after the first large block
// freed and keep later ones in per-thread heaps: with a dozen threads each
// passing through buffers of some MiB (Deflate analysis and rebuild), the
// process kept a hundred MiB and more it no longer used. Small free memory
// stays in the heaps for reuse. Call once, first.
void return_large_blocks_to_system();

// The machine's physical memory in bytes; 0 when it cannot be found.
std::uint64_t physical_memory_bytes();

}  // namespace orvex::platform
