// Fuzz target: the block reader with Zstandard, LZMA2 and PPMd blocks
// (method 2). The input is what follows the 12-byte header of a method-2
// archive; `t` and `l` read it.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex::fuzz::run_stream_as_archive(orvex::CompressionMethod::Engine, orvex::ByteSpan(data, size));
  return 0;
}
