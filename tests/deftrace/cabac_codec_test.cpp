/*
 * Checks that corrections written to a CorrectionLog come back unchanged from the decoder. A test
 * logs pairs of kind and value, encodes the log to bytes, and reads with the same kinds in the
 * same order, since the caller has to name the kind at each read. Other cases look at the log's
 * entries, at the size of an all-zero stream and at input that no encoder produced.
 */
#include <gtest/gtest.h>

#include "deftrace/cabac_codec.h"

namespace orvex::deftrace {
namespace {

using K = CorrectionKind;

std::vector<std::uint8_t> encode(CorrectionLog& log) {
  std::vector<std::uint8_t> out;
  log.encode_corrections(out);
  return out;
}

TEST(CorrectionCoder, SignedForm) {
  // The sign sits in the lowest bit: 3 becomes 2 x 3 + 1 = 7 and -3 becomes 2 x 3 = 6, while 0
  // stays 0. The largest code, 0xFFFFFFFF, therefore halves to 0x7FFFFFFF.
  EXPECT_EQ(signed_correction(0), 0u);
  EXPECT_EQ(signed_correction(3), 7u);
  EXPECT_EQ(signed_correction(-3), 6u);
  EXPECT_EQ(signed_difference(7), 3);
  EXPECT_EQ(signed_difference(6), -3);
  EXPECT_EQ(signed_difference(0xFFFFFFFFu), 0x7FFFFFFF);
}

TEST(CorrectionCoder, AllZeroStreamCodesOnlyFlags) {
  CorrectionLog log;
  for (int i = 0; i < 1000; ++i) log.log_correction(static_cast<K>(i % 17), 0);
  const auto bytes = encode(log);
  EXPECT_EQ(bytes.size(), 6u);  // 17 flag bits (two renormalisations) and the flush
  EXPECT_EQ(bytes[0], 0);
  auto dec = start_correction_decoder(bytes);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(dec.read_correction(static_cast<K>(i % 17)), 0u);
}

TEST(CorrectionCoder, ZeroRunsStayOneEntry) {
  CorrectionLog log;
  log.log_correction(K::LengthDiff, 0);
  log.log_correction(K::DistanceHops, 5);
  log.log_correction(K::LengthDiff, 0);
  log.log_correction(K::LengthDiff, 7);
  ASSERT_EQ(log.entries().size(), 3u);
  // Both LengthDiff zeros share the entry made by the first of them, although a DistanceHops value
  // was logged in between; runs are kept per kind, and number holds the run's length, here 2.
  EXPECT_EQ(log.entries()[0].is_value, 0);
  EXPECT_EQ(log.entries()[0].kind, 2);
  EXPECT_EQ(log.entries()[0].number, 2u);
  EXPECT_EQ(log.entries()[1].number, 5u);
  EXPECT_EQ(log.entries()[2].number, 7u);
  auto dec = start_correction_decoder(encode(log));
  EXPECT_EQ(dec.read_correction(K::LengthDiff), 0u);
  EXPECT_EQ(dec.read_correction(K::DistanceHops), 5u);
  EXPECT_EQ(dec.read_correction(K::LengthDiff), 0u);
  EXPECT_EQ(dec.read_correction(K::LengthDiff), 7u);
}

TEST(CorrectionCoder, RoundTripOfMixedValues) {
  // A fixed seed and wrapping 32-bit arithmetic give the same items on each run, so a failure can
  // be repeated.
  std::uint32_t state = 7;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state;
  };
  struct Item {
    K kind;
    std::uint32_t value;
  };
  std::vector<Item> items;
  for (int i = 0; i < 20000; ++i) {
    const K kind = static_cast<K>(next() % 17);
    const std::uint32_t r = next();
    std::uint32_t v = 0;
    // Later conditions override earlier ones: r = 68 first sets 68 % 5 = 3, then 68 % 13 == 3
    // makes it 1. Values that meet no condition stay 0 and feed the zero runs.
    if (r % 4 == 0) v = r % 5;
    if (r % 97 == 1) v = 0xFFFFFFFFu;
    if (r % 89 == 2) v = next();
    if (r % 13 == 3) v = 1;
    items.push_back({kind, v});
  }
  CorrectionLog log;
  for (const auto& it : items) log.log_correction(it.kind, it.value);
  const auto bytes = encode(log);
  auto dec = start_correction_decoder(bytes);
  for (const auto& it : items) ASSERT_EQ(dec.read_correction(it.kind), it.value);
}

TEST(CorrectionCoder, CarryThroughPendingBytes) {
  // Long runs of likely one-bits push low towards the top; whatever the carries,
  // the decoder must read the same values back.
  for (std::uint32_t v : {1u, 2u, 3u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    CorrectionLog log;
    for (int i = 0; i < 3000; ++i) log.log_correction(K::TokenCount, (i % 3 == 0) ? v : 0xFFFFFFFFu - i);
    auto dec = start_correction_decoder(encode(log));
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(dec.read_correction(K::TokenCount), (i % 3 == 0) ? v : 0xFFFFFFFFu - i);
  }
}

TEST(CorrectionCoder, DecoderOnEmptyAndDamagedBytesNeverFails) {
  auto empty = start_correction_decoder({});
  for (int i = 0; i < 100; ++i) (void)empty.read_correction(static_cast<K>(i % 17));
  std::vector<std::uint8_t> ff(40, 0xFF);
  auto dec = start_correction_decoder(ff);
  for (int i = 0; i < 1000; ++i) (void)dec.read_correction(static_cast<K>(i % 17));
  // A thousand reads ask for more than 40 bytes can hold, yet the position must not pass the end.
  EXPECT_LE(dec.read_position(), ff.size());
}

}  // namespace
}  // namespace orvex::deftrace
