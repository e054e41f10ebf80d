/*
 * Emits runs of zero bits, pads to a byte boundary and hands the bytes over, leaving the writer
 * empty for reuse.
 */
#include "bits/bits.h"

namespace orvex {

void BitWriter::write_zeros(std::uint64_t count) {
  while (count >= 32) {
    write_small(0, 32);
    count -= 32;
  }
  write_small(0, static_cast<unsigned>(count));
}

void BitWriter::align_to_byte() {
  // With 3 bits pending, 5 zeros complete the byte.
  if (pending_ != 0) write_small(0, 8 - pending_);
}

std::vector<std::uint8_t> BitWriter::take_bytes() {
  align_to_byte();
  acc_ = 0;
  std::vector<std::uint8_t> out = std::move(out_);
  out_.clear();
  return out;
}

}  // namespace orvex
