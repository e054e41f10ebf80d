// The decoder on hand-built blocks: each field of the layout, every message,
// and the edge cases of the partition rule and the stereo reconstruction.
#include <gtest/gtest.h>

#include "bits/bits.h"
#include "oac/oac.h"
#include "oac/oac_detail.h"

namespace orvex {
namespace {

using namespace oac_detail;

// Builders for the fields of a block.
void kind(BitWriter& w, SubframeKind k) { w.write(static_cast<std::uint64_t>(k), 2); }
// The cast keeps the two's complement pattern, of which the low width bits make up the field:
// -4096 in 13 bits is a one followed by twelve zeros.
void signed_field(BitWriter& w, std::int64_t v, unsigned width) { w.write(static_cast<std::uint64_t>(v), width); }
// A residual section with one partition and parameter k.
void residual_p0(BitWriter& w, unsigned k, const std::vector<std::int64_t>& values) {
  // Partition order 0 means a single partition, so one parameter serves all the values.
  w.write(0, 4);
  w.write(k, 5);
  for (std::int64_t r : values) {
    const std::uint64_t u = zigzag(r);
    // A value is written as its quotient in zeros, a one to end them, and the low k bits. With k =
    // 2, the residual 3 becomes u = 6, which has quotient 1 and remainder 2: the bits 0, 1, 10.
    // With k = 0 the last write has no bits.
    w.write_zeros(u >> k);
    w.write(1, 1);
    w.write(u & ((std::uint64_t{1} << k) - 1), k);
  }
}

// Returns the message of a failed decode, or "ok" for a block that was accepted, so an unexpected
// success shows up as a plain string mismatch. On the way it checks that the failure is reported
// as invalid data.
std::string decode_error(const std::vector<std::uint8_t>& block, unsigned channels, unsigned bits,
                         std::size_t frames) {
  auto r = oac_decode_block(block, channels, bits, frames);
  if (r) return "ok";
  EXPECT_EQ(r.error().kind, IoErrorKind::InvalidData);
  return r.error().message;
}

TEST(OacDecode, EmptyBlocksAreTruncated) {
  const std::vector<std::uint8_t> empty;
  for (unsigned channels : {1u, 2u, 3u}) EXPECT_EQ(decode_error(empty, channels, 16, 10), OAC_ERROR_TRUNCATED);
  // With no channels there is nothing to read, so the same empty input is not an error here.
  auto none = oac_decode_block(empty, 0, 16, 10);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());  // zero channels give an empty result
}

TEST(OacDecode, ConstantSideSignalUsesThirtyThreeBits) {
  BitWriter w;
  w.write(static_cast<unsigned>(StereoMode::LeftSide), 2);
  kind(w, SubframeKind::Constant);
  signed_field(w, 5, 32);
  kind(w, SubframeKind::Constant);
  w.write(std::uint64_t{1} << 32, 33);  // side = -2^32, sign taken from bit 32
  auto r = oac_decode_block(w.take_bytes(), 2, 32, 3);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)[0], std::vector<std::int64_t>(3, 5));
  // Right is left minus side: 5 - (-2^32) = 4294967301. That does not fit the 32-bit width of the
  // samples, and the decoder must return it in full instead of wrapping or refusing it.
  EXPECT_EQ((*r)[1], std::vector<std::int64_t>(3, 5 + (std::int64_t{1} << 32)));
}

TEST(OacDecode, VerbatimWastedBitsAreShiftedBack) {
  BitWriter w;
  kind(w, SubframeKind::Verbatim);
  w.write(3, 5);
  // Three wasted bits leave 16 - 3 = 13 bits for each sample. Decoding multiplies by 8 again, so
  // -4096 becomes -32768 and 4095 becomes 32760.
  for (std::int64_t v : {-4096, 4095, 1, -1}) signed_field(w, v, 13);
  auto r = oac_decode_block(w.take_bytes(), 1, 16, 4);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)[0], (std::vector<std::int64_t>{-32768, 32760, 8, -8}));
}

TEST(OacDecode, FixedOrderMustBeBelowFiveAndBelowTheFrameCount) {
  auto block = [](unsigned order) {
    BitWriter w;
    kind(w, SubframeKind::Fixed);
    w.write(0, 5);
    w.write(order, 3);
    for (unsigned i = 0; i < order; ++i) signed_field(w, 10 * (i + 1), 16);
    // The frames left after the first samples need a residual each: one of four for order 3.
    // Orders 4 and 5 get none, and the minimum keeps the subtraction from wrapping below zero.
    residual_p0(w, 2, std::vector<std::int64_t>(4 - std::min(order, 4u), 3));
    return w.take_bytes();
  };
  // The two limits are tested apart. Order 4 is a valid order but has only 4 frames to work on,
  // while order 5 is too high even though 8 frames would be enough.
  EXPECT_EQ(decode_error(block(4), 1, 16, 4), OAC_ERROR_FIXED_ORDER);
  EXPECT_EQ(decode_error(block(5), 1, 16, 8), OAC_ERROR_FIXED_ORDER);
  auto r = oac_decode_block(block(3), 1, 16, 4);  // one residual
  ASSERT_TRUE(r) << r.error().message;
  // 3 * (30 - 20) + 10 + 3
  EXPECT_EQ((*r)[0], (std::vector<std::int64_t>{10, 20, 30, 43}));
}

TEST(OacDecode, FixedPredictorsOfEveryOrder) {
  // Residuals of zero continue a polynomial of the order's degree.
  const std::vector<std::int64_t> expect_by_order[] = {
      {0, 0, 0, 0, 0, 0},        {7, 7, 7, 7, 7, 7},        {1, 3, 5, 7, 9, 11},
      {0, 1, 4, 9, 16, 25},      {0, 1, 8, 27, 64, 125},
  };
  for (unsigned order = 0; order <= 4; ++order) {
    BitWriter w;
    kind(w, SubframeKind::Fixed);
    w.write(0, 5);
    w.write(order, 3);
    // The first samples are stored as they are, and the rest must follow from the predictor alone.
    // Order 4 starts with 0, 1, 8, 27 and predicts 4 * 27 - 6 * 8 + 4 * 1 - 0 = 64.
    for (unsigned i = 0; i < order; ++i) signed_field(w, expect_by_order[order][i], 16);
    residual_p0(w, 0, std::vector<std::int64_t>(6 - order, 0));
    auto r = oac_decode_block(w.take_bytes(), 1, 16, 6);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ((*r)[0], expect_by_order[order]) << "order " << order;
  }
}

TEST(OacDecode, PartitionsShareTheResidualsEvenly) {
  // R = 5, p = 3: partition sizes 0, 1, 0, 1, 1, 0, 1, 1. Each partition gets
  // its own parameter, so a wrong boundary would change the values read.
  const std::size_t sizes[8] = {0, 1, 0, 1, 1, 0, 1, 1};
  // The empty partitions have parameter 9, which no filled one uses. A decoder that skipped an
  // empty partition's parameter would read the next value with the wrong remainder width.
  const unsigned params[8] = {9, 1, 9, 3, 0, 9, 5, 2};
  const std::vector<std::int64_t> values = {-1, 6, 0, -20, 3};
  BitWriter w;
  kind(w, SubframeKind::Fixed);
  w.write(0, 5);
  w.write(0, 3);
  w.write(3, 4);
  std::size_t next = 0;
  // Partition i covers the residuals from 5 * i / 8 up to 5 * (i + 1) / 8, both rounded down. The
  // boundaries are thus 0, 0, 1, 1, 2, 3, 3, 4, 5, which gives the sizes above.
  for (int i = 0; i < 8; ++i) {
    w.write(params[i], 5);
    for (std::size_t j = 0; j < sizes[i]; ++j) {
      const std::uint64_t u = zigzag(values[next++]);
      w.write_zeros(u >> params[i]);
      w.write(1, 1);
      w.write(u & ((std::uint64_t{1} << params[i]) - 1), params[i]);
    }
  }
  auto r = oac_decode_block(w.take_bytes(), 1, 16, 5);
  ASSERT_TRUE(r) << r.error().message;
  // Fixed order 0 predicts zero, so the samples are the residuals themselves.
  EXPECT_EQ((*r)[0], values);
}

TEST(OacDecode, EmptyPartitionsStillCarryTheirParameter) {
  // R = 1 with p = 8: 255 empty partitions and one with the residual.
  BitWriter w;
  kind(w, SubframeKind::Fixed);
  w.write(0, 5);
  w.write(1, 3);
  signed_field(w, 100, 16);
  // Order 8 is the highest one accepted; 9 is refused in the field error test below.
  w.write(8, 4);
  for (int i = 0; i < 256; ++i) {
    // An empty partition costs just these five bits. Here they hold 31, the largest value that
    // fits, which must do no harm because no residual uses it.
    w.write(i == 255 ? 0 : 31, 5);
    if (i == 255) w.write(0b001, 3);  // u = 2: +1
  }
  auto r = oac_decode_block(w.take_bytes(), 1, 16, 2);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)[0], (std::vector<std::int64_t>{100, 101}));
}

TEST(OacDecode, LpcWithTheLargestShift) {
  BitWriter w;
  kind(w, SubframeKind::Lpc);
  w.write(0, 5);
  w.write(1, 5);    // order 2
  w.write(15, 4);   // precision 16
  w.write(31, 5);   // shift 31
  // The coefficients are as wide as the precision, 16 bits, while the two starting samples below
  // take the full 24 bits of the signal.
  signed_field(w, -32768, 16);
  signed_field(w, 32767, 16);
  signed_field(w, 30000, 24);
  signed_field(w, -30000, 24);
  residual_p0(w, 4, {5, -7});
  auto r = oac_decode_block(w.take_bytes(), 1, 24, 4);
  ASSERT_TRUE(r) << r.error().message;
  std::vector<std::int64_t> expect = {30000, -30000, 0, 0};
  for (std::size_t i = 2; i < 4; ++i) {
    // The first coefficient belongs to the newest sample. For i = 2 the sum is 1966050000, which
    // shifts to 0 and gives 5. For i = 3 it is -983173840, and the shift rounds down to -1, so the
    // sample is -1 - 7 = -8. Rounding towards zero would give -7.
    const std::int64_t sum = -32768 * expect[i - 1] + 32767 * expect[i - 2];
    expect[i] = (sum >> 31) + (i == 2 ? 5 : -7);
  }
  EXPECT_EQ((*r)[0], expect);
}

TEST(OacDecode, FieldErrorsHaveTheirMessages) {
  // A null message marks a block that has to decode. The rest must fail with exactly the message
  // given, so each block is built with only one thing wrong.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> block;
    unsigned bits;
    std::size_t frames;
    const char* message;
  };
  std::vector<Case> cases;
  {
    BitWriter w;  // wasted count equal to the width
    kind(w, SubframeKind::Verbatim);
    // Sixteen wasted bits of sixteen would leave samples with no bits at all.
    w.write(16, 5);
    cases.push_back({"wasted", w.take_bytes(), 16, 4, OAC_ERROR_WASTED_BITS});
  }
  {
    BitWriter w;  // wasted 15 of 16 is valid: one-bit samples
    kind(w, SubframeKind::Verbatim);
    w.write(15, 5);
    w.write(0b1010, 4);
    cases.push_back({"wasted-ok", w.take_bytes(), 16, 4, nullptr});
  }
  {
    BitWriter w;
    kind(w, SubframeKind::Lpc);
    w.write(0, 5);
    // The order is stored less one, so this is order 1, which is valid for 8 frames. Precision is
    // stored the same way, and the field of 0 below means a precision of 1, which is refused.
    w.write(0, 5);
    w.write(0, 4);  // precision field 0
    w.write(0, 5);
    // Spare zero bits, so that the decoder meets the bad header before it can run out of input and
    // report a truncation.
    w.write(0, 32);
    cases.push_back({"lpc-precision", w.take_bytes(), 16, 8, OAC_ERROR_LPC_HEADER});
  }
  {
    BitWriter w;
    kind(w, SubframeKind::Lpc);
    w.write(0, 5);
    w.write(7, 5);  // order 8 of 8 frames
    // This precision of 12 is valid, which leaves the order as the only reason to refuse the
    // header.
    w.write(11, 4);
    w.write(0, 5);
    w.write(0, 32);
    cases.push_back({"lpc-order", w.take_bytes(), 16, 8, OAC_ERROR_LPC_HEADER});
  }
  {
    BitWriter w;
    kind(w, SubframeKind::Fixed);
    w.write(0, 5);
    w.write(0, 3);
    w.write(9, 4);  // partition order 9
    w.write(0, 32);
    cases.push_back({"partition", w.take_bytes(), 16, 8, OAC_ERROR_PARTITION_ORDER});
  }
  {
    BitWriter w;  // a constant that needs 16 bits but has 15
    kind(w, SubframeKind::Constant);
    // The two kind bits and these 14 fill exactly two bytes, so taking the bytes adds no padding
    // that could complete the constant.
    w.write(0, 14);
    cases.push_back({"constant-short", w.take_bytes(), 16, 8, OAC_ERROR_TRUNCATED});
  }
  {
    BitWriter w;  // verbatim samples of a long block in a short one
    kind(w, SubframeKind::Verbatim);
    w.write(0, 5);
    // After the header there is data for about four samples of 16 bits, where the block is said to
    // hold 4096.
    w.write(0, 64);
    cases.push_back({"verbatim-short", w.take_bytes(), 16, 4096, OAC_ERROR_TRUNCATED});
  }
  {
    BitWriter w;  // a unary code that never ends
    kind(w, SubframeKind::Fixed);
    w.write(0, 5);
    w.write(0, 3);
    w.write(0, 4);
    w.write(0, 5);
    // The zeros run to the end of the input without the one that would close them. The decoder has
    // to notice the end of the data rather than go on counting.
    w.write_zeros(100);
    cases.push_back({"unary-open", w.take_bytes(), 16, 8, OAC_ERROR_TRUNCATED});
  }
  for (const auto& c : cases) {
    auto r = oac_decode_block(c.block, 1, c.bits, c.frames);
    if (c.message == nullptr) {
      EXPECT_TRUE(r) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message, c.message) << c.name;
    }
  }
}

TEST(OacDecode, UnaryQuotientLimit) {
  // This is 2^40. A run of that many zero bits alone would fill 128 GiB.
  EXPECT_EQ(MAX_UNARY_ZEROS, 1099511627776ull);
  // The limit is a parameter of the residual decoder, so its edge can be
  // tested without a 128 GiB block.
  auto section = [](std::uint64_t zeros) {
    BitWriter w;
    w.write(0, 4);
    w.write(0, 5);
    w.write_zeros(zeros);
    w.write(1, 1);
    return w.take_bytes();
  };
  std::int64_t out = 0;
  const auto at_limit = section(1000);
  BitReader r1(at_limit);
  // A run exactly as long as the limit is still accepted. With parameter 0 there is no remainder,
  // so u is simply the number of zeros.
  EXPECT_EQ(rice_decode_residual(r1, 1, &out, 1000), DecodeError::None);
  EXPECT_EQ(out, 500);  // u = 1000
  const auto over = section(1001);
  BitReader r2(over);
  // The closing one is present after the 1001 zeros, so the input is complete and the limit alone
  // causes the failure. That is why the answer is Corrupt and not Truncated.
  EXPECT_EQ(rice_decode_residual(r2, 1, &out, 1000), DecodeError::Corrupt);
  EXPECT_STREQ(decode_error_text(DecodeError::Corrupt), "corrupt audio block");
}

TEST(OacDecode, StereoReconstruction) {
  struct Case {
    StereoMode mode;
    std::int64_t first, second, left, right;
  };
  // Mid is half the sum of left and right, rounded down, and the lost bit is recovered from side,
  // since sum and difference are both odd or both even. For mid 8 and side 5 the sum is 2 * 8 + 1
  // = 17, so left is (17 + 5) / 2 = 11 and right is (17 - 5) / 2 = 6. The last case reaches both
  // ends of the 16-bit range.
  const Case cases[] = {
      {StereoMode::Independent, 4, -9, 4, -9},
      {StereoMode::LeftSide, 10, 3, 10, 7},
      {StereoMode::SideRight, 3, 7, 10, 7},
      {StereoMode::MidSide, -1, 1, 0, -1},
      {StereoMode::MidSide, 8, 5, 11, 6},
      {StereoMode::MidSide, -1, -65535, -32768, 32767},
  };
  for (const auto& c : cases) {
    BitWriter w;
    w.write(static_cast<unsigned>(c.mode), 2);
    // The side channel is one bit wider, because the difference of two 16-bit samples can reach
    // 65535 either way and needs 17 bits. Side-right stores it first, the other two modes second.
    const bool first_side = c.mode == StereoMode::SideRight;
    const bool second_side = c.mode == StereoMode::LeftSide || c.mode == StereoMode::MidSide;
    kind(w, SubframeKind::Constant);
    signed_field(w, c.first, first_side ? 17 : 16);
    kind(w, SubframeKind::Constant);
    signed_field(w, c.second, second_side ? 17 : 16);
    auto r = oac_decode_block(w.take_bytes(), 2, 16, 2);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ((*r)[0], std::vector<std::int64_t>(2, c.left)) << static_cast<int>(c.mode);
    EXPECT_EQ((*r)[1], std::vector<std::int64_t>(2, c.right)) << static_cast<int>(c.mode);
  }
}

TEST(OacDecode, BitsAfterTheLastSubframeAreIgnored) {
  const OacSamples samples = {{1, 5, -3, 8, 100, -100, 7}, {0, 0, 1, 1, 0, 0, 1}};
  auto block = oac_encode_block(samples, 16, 2, false);
  auto plain = oac_decode_block(block, 2, 16, 7);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, samples);
  block.back() |= 0x01;  // a set padding bit (or the block's own last bit)
  std::vector<std::uint8_t> longer = oac_encode_block(samples, 16, 2, false);
  // The decoder knows from the shape when it has read the last subframe, so the four extra bytes
  // change neither the samples nor the success.
  longer.insert(longer.end(), {0xFF, 0xFF, 0x00, 0x12});
  auto r = oac_decode_block(longer, 2, 16, 7);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, samples);
}

TEST(OacDecode, DecodeIntoReusesBuffers) {
  const OacSamples a = {{1, 2, 3, 4, 5}};
  const OacSamples b = {{9, 9}, {1, 2}, {3, 4}};
  OacSamples out;
  ASSERT_TRUE(oac_decode_block_into(oac_encode_block(a, 8, 1, false), 1, 8, 5, out));
  EXPECT_EQ(out, a);
  // The buffer still holds one channel of five samples from the first block. The second has three
  // channels of two, so the result is equal only if old samples are cut off and new channels
  // added.
  ASSERT_TRUE(oac_decode_block_into(oac_encode_block(b, 8, 1, false), 3, 8, 2, out));
  EXPECT_EQ(out, b);
}

}  // namespace
}  // namespace orvex
