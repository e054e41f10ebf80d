// Fuzz target for the PPMd decoder. The first byte picks the model order
// (2..16) and the model memory (64 KiB to 1 MiB, small so that the model
// restarts often); the rest is the coded stream. Decoding stops after 1 MiB of
// output. Every outcome must be an orderly one: output and an end, or one of
// the decoder's messages. Built as a libFuzzer target with clang
// (ORVEX_BUILD_FUZZ=ON) and replayed by the test suite.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/ppmd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned order = orvex::ppmd::MIN_ORDER + data[0] % 15;
  const std::uint32_t memory = orvex::ppmd::MIN_MEMORY << ((data[0] >> 4) % 5);
  orvex::SpanSource src(orvex::ByteSpan(data + 1, size - 1));
  auto dec = orvex::ppmd::Decoder::create(order, memory, src);
  std::string message;
  if (dec) {
    std::vector<std::uint8_t> buf(4096);
    std::size_t total = 0;
    while (total < (1u << 20)) {
      auto r = (*dec)->read(buf);
      if (!r) {
        message = r.error().message;
        break;
      }
      if (*r == 0) return 0;
      if (*r > buf.size()) std::abort();
      total += *r;
    }
    if (message.empty()) return 0;
  } else {
    message = dec.error().message;
  }
  if (message != "Error during PPMd decoding" && message != "unexpected data after the end of a compressed block" &&
      message != "Could not initialize the range decoder" && message != "Io error: failed to fill whole buffer")
    std::abort();
  return 0;
}
