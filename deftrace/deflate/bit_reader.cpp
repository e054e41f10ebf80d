/*
 * Handles the slower paths of bit reading: loading single bytes near the end of input, aligning to
 * a byte and returning unused bytes. Buffer, bit count and bytes ahead must change together with
 * the cursor, or input bytes would be read twice or lost.
 */
#include "deftrace/deflate/bit_reader.h"

#include "util/fault.h"

namespace orvex::deftrace {

IoError short_read_io_error() { return io_error(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"); }

DtResult<std::uint32_t> bit_reader_fill(DeflateBitReader& reader, ByteCursor& cursor, std::uint32_t n) {
  ORVEX_CHECK(n <= 32);
  // Bytes copied ahead are already in the buffer, so the cursor must pass them before more are
  // loaded.
  cursor.pos += reader.bytes_ahead;
  reader.bytes_ahead = 0;
  while (reader.bit_count < n) {
    if (cursor.pos >= cursor.data.size()) return deftrace_error_from_io(short_read_io_error());
    reader.bit_buffer |= std::uint64_t{cursor.data[cursor.pos]} << reader.bit_count;
    reader.bit_count += 8;
    ++cursor.pos;
  }
  const std::uint32_t v = static_cast<std::uint32_t>(reader.bit_buffer & ((std::uint64_t{1} << n) - 1));
  reader.bit_buffer >>= n;
  reader.bit_count -= n;
  return v;
}

DtResult<std::uint32_t> bit_reader_bit(DeflateBitReader& reader, ByteCursor& cursor) {
  if (reader.bit_count == 0) return bit_reader_fill(reader, cursor, 1);
  const std::uint32_t v = static_cast<std::uint32_t>(reader.bit_buffer & 1);
  reader.bit_buffer >>= 1;
  --reader.bit_count;
  return v;
}

// Bytes enter whole, so bit_count modulo 8 is the unread rest of the current byte: 13 bits drop 5.
std::uint32_t bit_reader_drop_to_byte(DeflateBitReader& reader) {
  const std::uint32_t n = reader.bit_count % 8;
  const std::uint32_t v = static_cast<std::uint32_t>(reader.bit_buffer & ((std::uint64_t{1} << n) - 1));
  reader.bit_buffer >>= n;
  reader.bit_count -= n;
  return v;
}

void bit_reader_give_back(DeflateBitReader& reader, ByteCursor& cursor) {
  const std::uint32_t whole = reader.bit_count / 8;
  const std::uint32_t k = whole < reader.bytes_ahead ? whole : reader.bytes_ahead;
  reader.bit_count -= 8 * k;
  if (reader.bit_count == 0) {
    reader.bit_buffer = 0;
  } else if (reader.bit_count < 64) {
    // Clears the returned bits, because later loads OR into the buffer.
    reader.bit_buffer &= (std::uint64_t{1} << reader.bit_count) - 1;
  }
  reader.bytes_ahead -= k;
  cursor.pos += reader.bytes_ahead;
  reader.bytes_ahead = 0;
}

}  // namespace orvex::deftrace
