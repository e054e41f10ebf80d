// Bit streams packed most significant bit first: a field of width w puts bit
// w-1 of its value first, and the first field of a stream starts at bit 7 of
// byte 0. Used by the OAC audio codec, whose block format is frozen: the
// packing here must never change.
//
// BitWriter owns its output bytes; BitReader only views bytes owned by the
// caller. Neither is shared between threads. Reads report "not enough bits" as
// a false result and leave the position where it was; they never allocate.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace orvex {

class BitWriter {
 public:
  // Starts with BIT_WRITER_RESERVE bytes of capacity.
  static constexpr std::size_t BIT_WRITER_RESERVE = 8192;
  BitWriter() { out_.reserve(BIT_WRITER_RESERVE); }

  // Appends the low n bits of value (n = 0..64; n = 0 does nothing).
  void write(std::uint64_t value, unsigned n) {
    if (n > 32) {
      write_small(value >> 32, n - 32);
      write_small(value & 0xFFFFFFFFu, 32);
    } else {
      write_small(value, n);
    }
  }
  // Appends count zero bits.
  void write_zeros(std::uint64_t count);
  // Appends zero bits up to the next byte boundary.
  void align_to_byte();

  // Bits written so far, including the pending ones.
  std::uint64_t bit_count() const { return static_cast<std::uint64_t>(out_.size()) * 8 + pending_; }
  // The complete bytes written so far (pending bits are not included).
  const std::vector<std::uint8_t>& bytes() const { return out_; }
  // Pads to a byte boundary with zero bits and hands the bytes over.
  std::vector<std::uint8_t> take_bytes();

 private:
  void write_small(std::uint64_t value, unsigned n) {
    if (n == 0) return;
    const std::uint64_t mask = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
    acc_ = (acc_ << n) | (value & mask);
    pending_ += n;
    while (pending_ >= 8) {
      pending_ -= 8;
      out_.push_back(static_cast<std::uint8_t>(acc_ >> pending_));
    }
    acc_ &= (std::uint64_t{1} << pending_) - 1;
  }

  std::vector<std::uint8_t> out_;
  std::uint64_t acc_ = 0;     // the pending bits, in the low end
  std::uint32_t pending_ = 0; // fewer than 8 between calls
};

// Outcome of reading a unary code.
enum class UnaryStatus : std::uint8_t { Ok, Truncated, TooLong };

class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> data)
      : data_(data.data()), size_(data.size()), bit_size_(static_cast<std::uint64_t>(data.size()) * 8) {}

  std::uint64_t position() const { return pos_; }
  std::uint64_t bits_left() const { return bit_size_ - pos_; }

  // Reads n bits (0..64) as an unsigned value. False, with the position
  // unchanged, when n > 64 or fewer than n bits are left.
  bool read(unsigned n, std::uint64_t& out) {
    if (n > 64 || n > bits_left()) return false;
    out = take(n);
    return true;
  }
  // As read, sign-extended from bit n-1 when n <= 63 (a 64-bit field is taken unchanged).
  bool read_signed(unsigned n, std::int64_t& out) {
    std::uint64_t v = 0;
    if (!read(n, v)) return false;
    out = sign_extend(v, n);
    return true;
  }

  // Counts zero bits up to the next 1 bit and consumes both. More than
  // max_zeros zero bits give TooLong; running out of bits first gives
  // Truncated. On failure the position is unspecified.
  UnaryStatus read_unary(std::uint64_t max_zeros, std::uint64_t& zeros) {
    std::uint64_t count = 0;
    for (;;) {
      const std::uint64_t left = bits_left();
      if (left == 0) return UnaryStatus::Truncated;
      // Look at up to 57 bits at a time; the window's low end is zero-filled.
      const unsigned avail = left < 57 ? static_cast<unsigned>(left) : 57;
      const std::uint64_t window = peek57();
      const std::uint64_t top = window & ~((~std::uint64_t{0}) >> avail);
      if (top != 0) {
        const unsigned z = static_cast<unsigned>(std::countl_zero(top));
        count += z;
        if (count > max_zeros) return UnaryStatus::TooLong;
        pos_ += z + 1;
        zeros = count;
        return UnaryStatus::Ok;
      }
      count += avail;
      pos_ += avail;
      if (count > max_zeros) return UnaryStatus::TooLong;
    }
  }

  // Reads one Rice code with parameter k (0..31): a unary quotient q (at most
  // max_zeros zero bits, then a 1 bit) and k low bits; value = q * 2^k + low,
  // modulo 2^64. Fails like read_unary, or as Truncated when the low bits run
  // past the end. Codes that fit in one 57-bit window take a single load.
  UnaryStatus read_rice(unsigned k, std::uint64_t max_zeros, std::uint64_t& value) {
    if (bits_left() >= 57) {
      const std::uint64_t window = peek57();
      if (window != 0) {
        const unsigned z = static_cast<unsigned>(std::countl_zero(window));
        if (z + 1 + k <= 57 && z <= max_zeros) {
          const std::uint64_t low = k == 0 ? 0 : (window << (z + 1)) >> (64 - k);
          pos_ += z + 1 + k;
          value = (static_cast<std::uint64_t>(z) << k) + low;
          return UnaryStatus::Ok;
        }
      }
    }
    std::uint64_t q = 0;
    const UnaryStatus st = read_unary(max_zeros, q);
    if (st != UnaryStatus::Ok) return st;
    std::uint64_t low = 0;
    if (!read(k, low)) return UnaryStatus::Truncated;
    value = (q << k) + low;
    return UnaryStatus::Ok;
  }

  static std::int64_t sign_extend(std::uint64_t v, unsigned n) {
    if (n == 0) return 0;
    if (n >= 64) return static_cast<std::int64_t>(v);
    const std::uint64_t sign = std::uint64_t{1} << (n - 1);
    return static_cast<std::int64_t>((v ^ sign) - sign);
  }

 private:
  // The 64 bits from the current position, left-aligned, zero past the end;
  // at least 57 of them are stream bits when that many are left.
  std::uint64_t peek57() const {
    const std::size_t byte = static_cast<std::size_t>(pos_ >> 3);
    std::uint64_t w = 0;
    if (byte + 8 <= size_) {
      std::memcpy(&w, data_ + byte, 8);
      if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    } else {
      for (std::size_t i = 0; i < 8; ++i) w = (w << 8) | (byte + i < size_ ? data_[byte + i] : 0);
    }
    return w << (pos_ & 7);
  }
  // n <= bits_left() has been checked.
  std::uint64_t take(unsigned n) {
    if (n == 0) return 0;
    if (n > 57) {
      const std::uint64_t high = take(n - 32);
      return (high << 32) | take(32);
    }
    const std::uint64_t v = peek57() >> (64 - n);
    pos_ += n;
    return v;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::uint64_t bit_size_;
  std::uint64_t pos_ = 0;  // counted from the most significant bit of byte 0
};

// The stream operations under their format names.
inline void bit_write(BitWriter& writer, std::uint64_t value, unsigned n) { writer.write(value, n); }
inline bool bit_read(BitReader& reader, unsigned n, std::uint64_t& out) { return reader.read(n, out); }
inline bool bit_read_signed(BitReader& reader, unsigned n, std::int64_t& out) {
  return reader.read_signed(n, out);
}

}  // namespace orvex
