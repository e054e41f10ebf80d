// The Deflate writer: turns DeflateBlock records back into Deflate bits (least
// significant bit first), writing a dynamic header exactly as its transmitted
// code-length sequence says. A block that cannot be written as it stands (a
// damaged record's header values) is refused with EncodeBlock before any of it
// is written.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "deftrace/deflate/deflate_types.h"
#include "deftrace/deftrace_error.h"

namespace orvex::deftrace {

struct DeflateBitWriter {
  std::vector<std::uint8_t> output;
  std::uint64_t bit_buffer = 0;
  std::uint32_t bit_count = 0;

  // n <= 32 bits of v (higher bits of v must be 0).
  void put(std::uint32_t v, std::uint32_t n) {
    bit_buffer |= std::uint64_t{v} << bit_count;
    bit_count += n;
    if (bit_count >= 32) {
      const std::uint32_t low = static_cast<std::uint32_t>(bit_buffer);
      output.push_back(static_cast<std::uint8_t>(low));
      output.push_back(static_cast<std::uint8_t>(low >> 8));
      output.push_back(static_cast<std::uint8_t>(low >> 16));
      output.push_back(static_cast<std::uint8_t>(low >> 24));
      bit_buffer >>= 32;
      bit_count -= 32;
    }
  }
};

// Pads with zero bits to a byte boundary and writes every whole byte.
void bit_writer_pad_to_byte(DeflateBitWriter& writer);
// Writes every whole byte; the bits of an unfinished byte stay.
void bit_writer_flush_bytes(DeflateBitWriter& writer);

struct HuffmanEncoder {
  std::array<std::uint16_t, 288> lit_codes{};
  std::array<std::uint8_t, 288> lit_lengths{};
  std::array<std::uint16_t, 32> dist_codes{};
  std::array<std::uint8_t, 32> dist_lengths{};
};

// Bit-reversed canonical codes (RFC 1951 3.2.2); lengths must be below 32 (a
// length of 16 or more yields codes that do not fit: callers refuse those first).
std::vector<std::uint16_t> build_huffman_codes(std::span<const std::uint8_t> lengths);
const HuffmanEncoder& fixed_huffman_encoder();

DtStatus write_huffman_tokens(DeflateBitWriter& writer, std::span<const DeflateToken> tokens,
                              const HuffmanEncoder& encoder);
DtStatus write_deflate_block(DeflateBitWriter& writer, const DeflateBlock& block);

// Checks a dynamic header for what the writer needs: counts in range, codes 0 and
// 16..18 with counts in range, code lengths up to 15 (7 for the code-length
// code) and a sequence that covers hlit + hdist lengths exactly.
DtStatus check_dynamic_header(const DynamicTreeHeader& header);

}  // namespace orvex::deftrace
