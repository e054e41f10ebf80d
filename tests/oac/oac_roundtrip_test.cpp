// Every generated signal comes back exactly at every channel count, width and
// effort, including the widths the archive never stores (12, 20) and channel
// counts beyond its eight.
#include <gtest/gtest.h>

#include "oac/oac.h"
#include "oac_test_util.h"

namespace orvex {
namespace {

using oac_test::Signal;

class OacRoundTrip : public ::testing::TestWithParam<Signal> {};

// Each combination gets its own seed from a counter, so the signals differ between cases yet
// repeat exactly from run to run.
TEST_P(OacRoundTrip, EveryChannelCountWidthAndEffort) {
  const Signal signal = GetParam();
  const unsigned channel_counts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16};
  const unsigned widths[] = {8, 12, 16, 20, 24, 32};
  std::uint32_t seed = 1;
  // The length rule depends on the sum of all three loop variables, so one in any three
  // consecutive efforts is short: 1 channel at 8 bits and effort 0 sums to 9 and gives 40 samples,
  // while effort 1 gives 700.
  for (unsigned channels : channel_counts)
    for (unsigned bits : widths)
      for (unsigned effort = 0; effort <= OAC_MAX_EFFORT; ++effort) {
        // Lengths vary with the case: short blocks without LPC, and blocks with it.
        const std::size_t n = (channels + bits + effort) % 3 == 0 ? 40 : 700;
        SCOPED_TRACE(testing::Message() << oac_test::signal_name(signal) << " channels " << channels
                                        << " bits " << bits << " effort " << effort << " n " << n);
        const OacSamples samples = oac_test::make_signal(signal, channels, bits, n, seed++);
        oac_test::round_trip(samples, bits, effort);
        // round_trip records a non-fatal failure and returns, so without this check the remaining
        // combinations would still run and bury the first report.
        if (HasFailure()) return;
      }
}

TEST_P(OacRoundTrip, FullBlocksAndOddLengths) {
  const Signal signal = GetParam();
  // The lengths sit around points where the encoder's choices change: a residual needs 32 values
  // before it can be split into partitions and 4096 for order 8, and 63 samples are too few for
  // LPC. The smallest ones leave little or no history to predict from.
  const std::size_t lengths[] = {1, 2, 3, 4, 5, 31, 32, 33, 63, 64, 65, 4095, 4096, 4097, 9000};
  for (std::size_t n : lengths)
    for (unsigned channels : {1u, 2u}) {
      // Odd lengths run at 16 bits and even ones at 24, so neighbours such as 4095 and 4096 also
      // differ in width.
      const unsigned bits = n % 2 ? 16 : 24;
      SCOPED_TRACE(testing::Message() << oac_test::signal_name(signal) << " n " << n << " channels " << channels);
      const OacSamples samples = oac_test::make_signal(signal, channels, bits, n, static_cast<std::uint32_t>(n));
      oac_test::round_trip(samples, bits, 2);
      if (HasFailure()) return;
    }
}

// The suffix comes from signal_name, so a signal added here needs its own case there: the fallback
// "?" is not a valid test name.
INSTANTIATE_TEST_SUITE_P(Signals, OacRoundTrip,
                         ::testing::Values(Signal::Sine, Signal::Noise, Signal::Silence, Signal::Square,
                                           Signal::Extremes, Signal::Wasted, Signal::Correlated,
                                           Signal::Walk, Signal::Impulses),
                         [](const auto& info) { return std::string(oac_test::signal_name(info.param)); });

// At 1 bit the range is just -1 and 0. Noise and Extremes are used because both reach the ends of
// such small ranges.
TEST(OacRoundTrip, NarrowWidths) {
  for (unsigned bits = 1; bits <= 7; ++bits)
    for (unsigned channels : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << "bits " << bits << " channels " << channels);
      oac_test::round_trip(oac_test::make_signal(Signal::Noise, channels, bits, 300, bits), bits, 1);
      oac_test::round_trip(oac_test::make_signal(Signal::Extremes, channels, bits, 300, bits), bits, 1);
    }
}

// A failed round trip returns 0, which would meet these upper bounds, but it has already marked
// the test as failed.
TEST(OacRoundTrip, CompressesSmoothSignals) {
  const OacSamples sine = oac_test::make_signal(Signal::Sine, 2, 16, 4096, 3);
  const std::size_t bytes = oac_test::round_trip(sine, 16, 2);
  EXPECT_LT(bytes, 4096u * 4 / 2);  // well under half of the PCM size
  const OacSamples silence = oac_test::make_signal(Signal::Silence, 8, 24, 4096, 3);
  // Each constant subframe takes 2 kind bits and 24 value bits, so eight channels need 208 bits,
  // or 26 of the 32 bytes allowed.
  EXPECT_LE(oac_test::round_trip(silence, 24, 0), 8u * 4);  // constant subframes
}

TEST(OacRoundTrip, BlocksFitTheFramingBound) {
  // The readers refuse a block longer than n x channels x 5 + 4096 bytes; the
  // worst signals (full-scale noise and jumps at 32 bits) stay inside it.
  for (auto signal : {Signal::Noise, Signal::Extremes})
    for (unsigned channels : {1u, 2u, 3u, 8u})
      for (bool verbatim : {false, true}) {
        // A 32-bit sample is 4 bytes of PCM, so the factor 5 leaves one spare byte per sample on
        // top of the fixed 4096.
        const OacSamples s = oac_test::make_signal(signal, channels, 32, OAC_BLOCK_FRAMES, channels);
        const auto block = oac_encode_block(s, 32, 2, verbatim);
        EXPECT_LE(block.size(), OAC_BLOCK_FRAMES * channels * 5 + 4096);
        auto checked = oac_encode_block_checked(s, 32, 0);
        ASSERT_TRUE(checked);
        EXPECT_LE(checked->size(), OAC_BLOCK_FRAMES * channels * 5 + 4096);
      }
}

TEST(OacRoundTrip, ThreadCountDoesNotChangeTheBytes) {
  std::vector<OacSamples> blocks;
  // Lengths grow from 1000 to 3750 frames, so blocks take unequal time and may finish out of order
  // on four threads. The results must still stand in input order.
  for (std::uint32_t i = 0; i < 12; ++i)
    blocks.push_back(oac_test::make_signal(i % 2 ? Signal::Sine : Signal::Walk, 2, 16, 1000 + i * 250, i));
  auto one = oac_encode_blocks_checked(blocks, 16, 2, 1);
  auto four = oac_encode_blocks_checked(blocks, 16, 2, 4);
  ASSERT_TRUE(one);
  ASSERT_TRUE(four);
  EXPECT_EQ(*one, *four);
  ASSERT_EQ(one->size(), blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // Comparing with the direct call ties each result to its own input and shows that the checked
    // path kept the normal, non-verbatim encoding.
    EXPECT_EQ((*one)[i], oac_encode_block(blocks[i], 16, 2, false));
    auto dec = oac_decode_block((*one)[i], 2, 16, blocks[i][0].size());
    ASSERT_TRUE(dec);
    EXPECT_EQ(*dec, blocks[i]);
  }
}

}  // namespace
}  // namespace orvex
