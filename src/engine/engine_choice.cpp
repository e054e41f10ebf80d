/*
 * Turns an EngineSpec into its packed word and back, into the text shown to users, and into the
 * bytes that open a block. The one value field is read as level, dictionary or memory according to
 * kind.
 */
#include <fmt/format.h>

#include "engine/engine.h"
#include "util/bytes.h"

namespace orvex {

std::uint64_t EngineSpec::packed() const {
  // Each field is widened before its shift, so no bits are lost: lzma2(1048576, 3, 0, 2) gives
  // 0x0010000002000301.
  return std::uint64_t(kind) | std::uint64_t(lc_order) << 8 | std::uint64_t(lp) << 16 |
         std::uint64_t(pb) << 24 | std::uint64_t(value) << 32;
}

EngineSpec EngineSpec::unpack(std::uint64_t word) {
  return {EngineKind(word & 0xFF), std::uint8_t(word >> 8), std::uint8_t(word >> 16),
          std::uint8_t(word >> 24), std::uint32_t(word >> 32)};
}

std::string describe_engine(const EngineSpec& spec) {
  switch (spec.kind) {
    case EngineKind::Zstd:
      return fmt::format("zstd {}", spec.level());
    case EngineKind::Lzma2:
      return fmt::format("LZMA2, {} MiB dictionary", spec.dictionary() / 1048576);
    case EngineKind::Ppmd:
      break;
  }
  return fmt::format("PPMd order {}, {} MiB", spec.order(), spec.memory() / 1048576);
}

std::vector<std::uint8_t> block_header_bytes(const EngineSpec& spec) {
  // Adding 1 keeps the tag apart from the end tag 0x00: Zstandard 1, LZMA2 2, PPMd 3.
  std::uint8_t h[8] = {std::uint8_t(std::uint8_t(spec.kind) + 1)};
  std::size_t n = 1;
  switch (spec.kind) {
    case EngineKind::Zstd:
      break;
    case EngineKind::Lzma2:
      store_le32(h + 1, spec.dictionary());
      h[5] = spec.lc();
      h[6] = spec.lp;
      h[7] = spec.pb;
      n = 8;
      break;
    case EngineKind::Ppmd:
      h[1] = spec.order();
      store_le32(h + 2, spec.memory());
      h[6] = 0;  // reserved
      n = 7;
      break;
  }
  return std::vector<std::uint8_t>(h, h + n);
}

}  // namespace orvex
