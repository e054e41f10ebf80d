/*
 * Checks the bit writer and reader against hand-worked bytes and against each other. Fields go in
 * most significant bit first, and take_bytes() fills the last partial byte with zero bits. Reads
 * must use the same widths in the same order as the writes, since the stream holds no field
 * boundaries. Refused reads, code limits and the end of the data have their own cases.
 */
#include "bits/bits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace orvex {
namespace {

struct Field {
  std::uint64_t value;
  unsigned width;
};

std::vector<std::uint8_t> pack(const std::vector<Field>& fields) {
  BitWriter w;
  for (const auto& f : fields) w.write(f.value, f.width);
  return w.take_bytes();
}

TEST(BitWriter, PacksMostSignificantBitFirst) {
  struct Case {
    std::vector<Field> fields;
    std::vector<std::uint8_t> bytes;
  };
  // In the second case 101 and 11 give 10111, and three zero bits of padding make it 0xB8. A
  // single 1 in front of 64 bits moves them all by one place, so 0x01 0x23 becomes 0x80 0x91 and
  // the last bit spills into a ninth byte.
  const std::vector<Case> cases = {
      {{{1, 1}}, {0x80}},
      {{{0b101, 3}, {0b11, 2}}, {0xB8}},
      {{{0xABC, 12}}, {0xAB, 0xC0}},
      {{{0xFFFF, 4}}, {0xF0}},                   // only the low n bits count
      {{{0x1234, 0}, {0x5, 4}}, {0x50}},         // n = 0 writes nothing
      {{{0x0123456789ABCDEFull, 64}}, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
      {{{1, 1}, {0x0123456789ABCDEFull, 64}},
       {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7, 0x80}},
      {{{0x1FFFFFFFFull, 33}}, {0xFF, 0xFF, 0xFF, 0xFF, 0x80}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(pack(c.fields), c.bytes);
}

TEST(BitWriter, ZerosAlignmentAndCounts) {
  BitWriter w;
  w.write(1, 1);
  EXPECT_EQ(w.bit_count(), 1u);
  // One call writes more zeros than a 64-bit word holds. With 1 + 70 + 1 = 72 bits, the first 1
  // heads byte 0 and the second ends byte 8.
  w.write_zeros(70);
  w.write(1, 1);
  EXPECT_EQ(w.bit_count(), 72u);
  w.write(1, 3);
  // The 3 bits 001 bring the count to 75; aligning adds 5 zeros, which makes byte 9 0x20.
  w.align_to_byte();
  EXPECT_EQ(w.bit_count(), 80u);
  const auto bytes = w.take_bytes();
  ASSERT_EQ(bytes.size(), 10u);
  EXPECT_EQ(bytes[0], 0x80);
  EXPECT_EQ(bytes[8], 0x01);
  EXPECT_EQ(bytes[9], 0x20);
}

TEST(BitReader, ReadsFieldsAndRefusesPastTheEnd) {
  const std::vector<std::uint8_t> data = {0xB8, 0xAB, 0xC0};
  BitReader r(data);
  std::uint64_t v = 0;
  EXPECT_TRUE(r.read(0, v));
  EXPECT_EQ(v, 0u);
  EXPECT_TRUE(r.read(3, v));
  EXPECT_EQ(v, 0b101u);
  EXPECT_TRUE(r.read(2, v));
  EXPECT_EQ(v, 0b11u);
  EXPECT_EQ(r.position(), 5u);
  EXPECT_FALSE(r.read(20, v));  // 19 bits left
  EXPECT_EQ(r.position(), 5u);  // a failed read does not move
  EXPECT_FALSE(r.read(65, v));
  EXPECT_TRUE(r.read(19, v));
  EXPECT_EQ(v, 0b000'1010'1011'1100'0000u);
  EXPECT_EQ(r.bits_left(), 0u);
  EXPECT_FALSE(r.read(1, v));
  // A read of no bits succeeds even at the end.
  EXPECT_TRUE(r.read(0, v));
}

TEST(BitReader, SignExtendsBelowSixtyFourBits) {
  struct Case {
    std::uint64_t raw;
    unsigned width;
    std::int64_t value;
  };
  // The top bit of the field is its sign. In 33 bits, 0x100000000 has it set and means -2^32,
  // while 0xFFFFFFFF has it clear and stays positive.
  const std::vector<Case> cases = {
      {0x1, 1, -1},           {0x0, 1, 0},
      {0x7F, 8, 127},         {0x80, 8, -128},
      {0x100000000ull, 33, -4294967296LL},  // a 33-bit side signal
      {0xFFFFFFFFull, 33, 4294967295LL},
      {0xFFFFFFFFFFFFFFFFull, 64, -1},      {0x7FFFFFFFFFFFFFFFull, 63, -1},
  };
  for (const auto& c : cases) {
    BitWriter w;
    w.write(c.raw, c.width);
    const auto bytes = w.take_bytes();
    BitReader r(bytes);
    std::int64_t v = 0;
    ASSERT_TRUE(r.read_signed(c.width, v));
    EXPECT_EQ(v, c.value) << c.width;
  }
}

TEST(BitReader, UnaryCodesHonourTheirLimit) {
  BitWriter w;
  w.write(1, 1);          // 0 zeros
  w.write_zeros(200);     // 200 zeros, then a 1
  w.write(1, 1);
  w.write_zeros(5);
  w.write(1, 1);
  w.write_zeros(7);       // no 1 follows
  const auto bytes = w.take_bytes();
  BitReader r(bytes);
  std::uint64_t z = 99;
  ASSERT_EQ(r.read_unary(1000, z), UnaryStatus::Ok);
  EXPECT_EQ(z, 0u);
  ASSERT_EQ(r.read_unary(200, z), UnaryStatus::Ok);  // exactly the limit is fine
  EXPECT_EQ(z, 200u);
  // The next code has 5 zeros, one over the limit of 4.
  EXPECT_EQ(r.read_unary(4, z), UnaryStatus::TooLong);

  BitReader r2(bytes);
  ASSERT_EQ(r2.read_unary(1000, z), UnaryStatus::Ok);
  EXPECT_EQ(r2.read_unary(199, z), UnaryStatus::TooLong);  // one zero too many

  BitReader r3(bytes);
  // Past these three codes, zeros run to the end of the data, padding included, so the reader runs
  // out of bits before it reaches the limit.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(r3.read_unary(1000, z), UnaryStatus::Ok);
  EXPECT_EQ(r3.read_unary(1000, z), UnaryStatus::Truncated);

  const std::vector<std::uint8_t> empty;
  BitReader r4(empty);
  EXPECT_EQ(r4.read_unary(1000, z), UnaryStatus::Truncated);
}

TEST(BitStreams, FormatNamedOperations) {
  BitWriter w;
  bit_write(w, 0b110, 3);
  bit_write(w, 0x1F, 5);
  const auto bytes = w.take_bytes();
  ASSERT_EQ(bytes, std::vector<std::uint8_t>{0xDF});
  BitReader r(bytes);
  std::uint64_t u = 0;
  std::int64_t s = 0;
  ASSERT_TRUE(bit_read(r, 3, u));
  EXPECT_EQ(u, 6u);
  ASSERT_TRUE(bit_read_signed(r, 5, s));
  EXPECT_EQ(s, -1);
  EXPECT_FALSE(bit_read(r, 1, u));
}

TEST(BitStreams, RandomFieldsRoundTrip) {
  std::mt19937_64 rng(42);
  std::vector<Field> fields;
  BitWriter w;
  for (int i = 0; i < 20000; ++i) {
    const unsigned width = static_cast<unsigned>(rng() % 65);
    std::uint64_t v = rng();
    // The reader returns just the bits that were written, so the expected value is masked to them.
    // Width 64 is left out because shifting a 64-bit value by 64 is undefined.
    if (width < 64) v &= (std::uint64_t{1} << width) - 1;
    fields.push_back({v, width});
    w.write(v, width);
    if (i % 7 == 0) {
      const unsigned zeros = static_cast<unsigned>(rng() % 100);
      w.write_zeros(zeros);
      w.write(1, 1);
      fields.push_back({zeros, 1000});  // marks a unary code
    }
  }
  const auto bytes = w.take_bytes();
  BitReader r(bytes);
  for (const auto& f : fields) {
    std::uint64_t v = 0;
    if (f.width == 1000) {
      ASSERT_EQ(r.read_unary(1u << 20, v), UnaryStatus::Ok);
    } else {
      ASSERT_TRUE(r.read(f.width, v));
    }
    ASSERT_EQ(v, f.value);
  }
  // What remains is less than a byte of padding; more would mean that the reader fell behind the
  // writer.
  EXPECT_LT(r.bits_left(), 8u);
}

}  // namespace
}  // namespace orvex
