/*
 * Runs zlib's CRC over the data in pieces of at most 1 GiB, each continuing the last; empty data
 * returns crc unchanged.
 */
#include "util/crc32.h"

#include <zlib.h>

namespace orvex {

std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> data) {
  const std::uint8_t* p = data.data();
  std::size_t n = data.size();
  // zlib takes a 32-bit length.
  while (n > 0) {
    uInt piece = n > 0x40000000u ? 0x40000000u : uInt(n);
    crc = std::uint32_t(::crc32_z(crc, p, piece));
    p += piece;
    n -= piece;
  }
  return crc;
}

}  // namespace orvex
