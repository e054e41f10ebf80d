// Fuzz target for the OAC decoder. The first three bytes pick the channel
// count (1..8), the width (8, 16, 24, 32 or an odd one) and the frame count;
// the rest is the block. A successful decode must give exactly the asked
// shape; a failure must be one of the decoder's messages. Built as a libFuzzer
// target with clang (ORVEX_BUILD_FUZZ=ON) and replayed by the test suite.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "oac/oac.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  static constexpr unsigned WIDTHS[] = {8, 16, 24, 32, 12, 20, 1, 31};
  const unsigned channels = 1 + data[0] % 8;
  const unsigned bits = WIDTHS[data[1] % 8];
  const std::size_t frames = 1 + (static_cast<std::size_t>(data[2]) * 37 + data[1] / 8) % orvex::OAC_BLOCK_FRAMES;
  const orvex::ByteSpan block(data + 3, size - 3);
  auto r = orvex::oac_decode_block(block, channels, bits, frames);
  if (r) {
    if (r->size() != channels) std::abort();
    for (const auto& ch : *r)
      if (ch.size() != frames) std::abort();
    return 0;
  }
  const std::string& m = r.error().message;
  if (m != orvex::OAC_ERROR_TRUNCATED && m != orvex::OAC_ERROR_WASTED_BITS &&
      m != orvex::OAC_ERROR_FIXED_ORDER && m != orvex::OAC_ERROR_LPC_HEADER &&
      m != orvex::OAC_ERROR_PARTITION_ORDER && m != orvex::OAC_ERROR_CORRUPT)
    std::abort();
  return 0;
}
