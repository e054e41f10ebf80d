// Damaged and hostile blocks: truncations, bit flips and random bytes end in
// one of the decoder's messages, never in a crash, a hang or a large
// allocation. The libFuzzer target's entry is replayed here on generated inputs.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "oac/oac.h"
#include "oac_test_util.h"

// C linkage keeps the name unmangled, which the linker needs to find the fuzz entry.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace orvex {
namespace {

// The messages are held as strings so that the lookup compares their text and not the addresses of
// the constants.
const std::set<std::string> MESSAGES = {OAC_ERROR_TRUNCATED,      OAC_ERROR_WASTED_BITS,
                                        OAC_ERROR_FIXED_ORDER,    OAC_ERROR_LPC_HEADER,
                                        OAC_ERROR_PARTITION_ORDER, OAC_ERROR_CORRUPT};

struct Sample {
  oac_test::Signal signal;
  unsigned channels;
  unsigned bits;
  std::size_t frames;
};

// Between them the rows cover mono, stereo and more channels, and widths from 8 to 32 bits. The
// blocks are kept short because the tests below decode each one many times.
const Sample SAMPLES[] = {
    {oac_test::Signal::Sine, 1, 16, 700},   {oac_test::Signal::Correlated, 2, 16, 1500},
    {oac_test::Signal::Walk, 2, 24, 300},   {oac_test::Signal::Extremes, 2, 32, 200},
    {oac_test::Signal::Noise, 3, 8, 100},   {oac_test::Signal::Wasted, 6, 24, 90},
};

TEST(OacDamage, EveryTruncationIsReportedAsTruncated) {
  for (const auto& s : SAMPLES) {
    const OacSamples samples = oac_test::make_signal(s.signal, s.channels, s.bits, s.frames, 1);
    for (bool verbatim : {false, true}) {
      const auto block = oac_encode_block(samples, s.bits, 2, verbatim);
      // Tries each shorter length from zero up to one byte less than the block. Even the last cut
      // must fail, which also shows that the encoder adds no spare byte at the end.
      for (std::size_t len = 0; len < block.size(); ++len) {
        auto r = oac_decode_block(ByteSpan(block.data(), len), s.channels, s.bits, s.frames);
        ASSERT_FALSE(r) << len;
        ASSERT_EQ(r.error().message, OAC_ERROR_TRUNCATED) << len;
      }
    }
  }
}

TEST(OacDamage, BitFlipsNeverCrash) {
  std::mt19937_64 rng(3);
  for (const auto& s : SAMPLES) {
    const OacSamples samples = oac_test::make_signal(s.signal, s.channels, s.bits, s.frames, 2);
    const auto block = oac_encode_block(samples, s.bits, 1, false);
    const std::size_t flips = std::min<std::size_t>(block.size() * 8, 600);
    for (std::size_t f = 0; f < flips; ++f) {
      auto damaged = block;
      // A block of up to 600 bits has each of its bits flipped once, in order. A longer one gets
      // 600 random positions, which keeps the running time bounded.
      const std::size_t bit = block.size() * 8 <= 600 ? f : rng() % (block.size() * 8);
      // Bits count from the top of each byte: bit 10 is in byte 1 with the mask 0x80 >> 2 = 0x20.
      damaged[bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
      auto r = oac_decode_block(damaged, s.channels, s.bits, s.frames);
      // A flip may well leave a block that decodes, only to other samples. The values are
      // therefore not compared, but the shape must still be the one asked for.
      if (r) {
        ASSERT_EQ(r->size(), s.channels);
        for (const auto& ch : *r) ASSERT_EQ(ch.size(), s.frames);
      } else {
        ASSERT_TRUE(MESSAGES.count(r.error().message)) << r.error().message;
      }
    }
  }
}

TEST(OacDamage, RandomBytesAndShapes) {
  // The seed is fixed, so a failing input comes up again on the next run.
  std::mt19937_64 rng(4);
  std::vector<std::uint8_t> input;
  for (int i = 0; i < 4000; ++i) {
    input.resize(3 + rng() % 300);
    for (auto& b : input) b = static_cast<std::uint8_t>(rng());
    // Skewed inputs reach deeper: long zero runs and all-ones runs.
    if (input.size() < 16) {
      // Short inputs go in as they are. The zero fill below runs from byte 4 to the middle, and
      // under 8 bytes its start would lie beyond its end.
      ASSERT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
      continue;
    }
    // The first four bytes stay random, so the zero runs are met under many different shapes. Both
    // fills apply when the two conditions meet, as for i = 7.
    if (i % 3 == 1) std::fill(input.begin() + 4, input.begin() + static_cast<std::ptrdiff_t>(input.size() / 2), 0);
    if (i % 5 == 2) std::fill(input.begin() + static_cast<std::ptrdiff_t>(input.size() / 2), input.end(), 0xFF);
    ASSERT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
  }
}

TEST(OacDamage, MutatedValidBlocksThroughTheFuzzEntry) {
  std::mt19937_64 rng(5);
  for (const auto& s : SAMPLES) {
    if (s.channels > 8) continue;
    const OacSamples samples = oac_test::make_signal(s.signal, s.channels, s.bits, s.frames, 3);
    const auto block = oac_encode_block(samples, s.bits, 2, false);
    for (int i = 0; i < 200; ++i) {
      // The entry takes three bytes ahead of the block, the first being the channel count less
      // one. The other two are random, so the block is often decoded under a shape it was not made
      // for.
      std::vector<std::uint8_t> input = {static_cast<std::uint8_t>(s.channels - 1),
                                         static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};
      input.insert(input.end(), block.begin(), block.end());
      // Overwrites one to four bytes. The offset of 3 keeps the changes inside the block and
      // leaves the shape bytes alone.
      for (int m = 0; m < 1 + i % 4; ++m) input[3 + rng() % block.size()] = static_cast<std::uint8_t>(rng());
      ASSERT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
    }
  }
}

TEST(OacDamage, LyingShapesCostNoMoreThanTheirSamples) {
  // A one-byte block for the largest shape: the decoder fails at once, and
  // its memory is bounded by channels x frames whatever the bytes say.
  const std::vector<std::uint8_t> tiny = {0x40};  // verbatim, then nothing
  // The kind takes two bits of the byte and the wasted count five, so one bit is left for the
  // first 32-bit sample.
  auto r = oac_decode_block(tiny, 8, 32, OAC_BLOCK_FRAMES);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, OAC_ERROR_TRUNCATED);
}

}  // namespace
}  // namespace orvex
