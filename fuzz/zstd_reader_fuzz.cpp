// Fuzz target: the Zstandard stream reader (method 1). The input is what
// follows the 12-byte header of a method-1 archive; `t` and `l` read it.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex::fuzz::run_stream_as_archive(orvex::CompressionMethod::Zstd, orvex::ByteSpan(data, size));
  return 0;
}
