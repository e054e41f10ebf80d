// Fuzz target: entry records and data through the archive reader. The input
// is the entry stream of a stored (method 0) archive; `t` and `l` read it.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex::fuzz::run_stream_as_archive(orvex::CompressionMethod::Store, orvex::ByteSpan(data, size));
  return 0;
}
