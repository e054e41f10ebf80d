#include "platform/memory.h"
#include "platform/wide_windows.h"

namespace orvex::platform {

// Large pages need a privilege that ordinary users lack: no advice to give.
void advise_huge_pages(void*, std::size_t) {}

// The Windows heap gives large blocks back to the system by itself.
void return_large_blocks_to_system() {}

std::uint64_t physical_memory_bytes() {
  MEMORYSTATUSEX st{};
  st.dwLength = sizeof st;
  if (!::GlobalMemoryStatusEx(&st)) return 0;
  return st.ullTotalPhys;
}

}  // namespace orvex::platform
