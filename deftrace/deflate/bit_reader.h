// Least-significant-bit-first reading of a Deflate stream from a byte cursor.
// The reader may copy up to eight bytes ahead of the cursor into its buffer;
// bytes that were never used are handed back at block ends, so the cursor then
// counts exactly the input bytes from which at least one bit was taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "deftrace/deftrace_error.h"

namespace orvex::deftrace {

struct ByteCursor {
  std::span<const std::uint8_t> data;
  std::size_t pos = 0;

  std::size_t remaining() const { return data.size() - pos; }
};

struct DeflateBitReader {
  std::uint64_t bit_buffer = 0;  // unread bits, the next one in bit 0
  std::uint32_t bit_count = 0;
  std::uint32_t bytes_ahead = 0;  // buffered bytes the cursor has not yet passed
};

// Makes at least n (<= 32) bits available and takes the n lowest. Input that
// runs out gives ShortRead "failed to fill whole buffer".
DtResult<std::uint32_t> bit_reader_fill(DeflateBitReader& reader, ByteCursor& cursor, std::uint32_t n);

// Takes n (<= 32) bits, from the buffer when enough are there.
inline DtResult<std::uint32_t> bit_reader_take(DeflateBitReader& reader, ByteCursor& cursor, std::uint32_t n) {
  if (reader.bit_count >= n) {
    const std::uint32_t v = static_cast<std::uint32_t>(reader.bit_buffer & ((std::uint64_t{1} << n) - 1));
    reader.bit_buffer >>= n;
    reader.bit_count -= n;
    return v;
  }
  return bit_reader_fill(reader, cursor, n);
}

// Copies whole bytes ahead into the buffer while more than 8 bytes lie beyond
// the cursor and the bytes already ahead.
inline void bit_reader_refill(DeflateBitReader& reader, const ByteCursor& cursor) {
  std::size_t next = cursor.pos + reader.bytes_ahead;
  if (cursor.data.size() - next <= 8) return;
  while (reader.bit_count <= 56) {
    reader.bit_buffer |= std::uint64_t{cursor.data[next]} << reader.bit_count;
    reader.bit_count += 8;
    ++reader.bytes_ahead;
    ++next;
  }
}

// One bit, fetching a single byte only when the buffer is empty.
DtResult<std::uint32_t> bit_reader_bit(DeflateBitReader& reader, ByteCursor& cursor);

// Drops the bits up to the next byte boundary and returns them.
std::uint32_t bit_reader_drop_to_byte(DeflateBitReader& reader);

// Returns whole unread bytes to the cursor and advances it over the rest ahead.
void bit_reader_give_back(DeflateBitReader& reader, ByteCursor& cursor);

IoError short_read_io_error();

}  // namespace orvex::deftrace
